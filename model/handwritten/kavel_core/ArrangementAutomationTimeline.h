#pragma once

#include "kavel_core/ArrangementAutomationTimelineBase.h"

namespace kvl::core {

// The automation of a parameter in the arrangement: its node holds the node of its automation event
// timeline, which the lane hands to its chain. Model thread only.
class ArrangementAutomationTimeline : public ArrangementAutomationTimelineBase
{
public:
    using ArrangementAutomationTimelineBase::ArrangementAutomationTimelineBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
