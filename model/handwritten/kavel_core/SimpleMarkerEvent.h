#pragma once

#include "kavel_core/SimpleMarkerEventBase.h"

namespace kvl::core {

// A plain marker: its time goes to its node. Model thread only.
class SimpleMarkerEvent : public SimpleMarkerEventBase
{
public:
    using SimpleMarkerEventBase::SimpleMarkerEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
