#pragma once

#include "kavel_core/ArrangementTimelineBase.h"

namespace kvl::core {

// The top-level timeline of an arrangement. It stays out of the engine: it makes no node, and it and
// everything below it (its cue marker timeline) answer that they are not in the engine; the tracks'
// timelines carry what plays. Model thread only.
class ArrangementTimeline : public ArrangementTimelineBase
{
public:
    using ArrangementTimelineBase::ArrangementTimelineBase;

    mirror::EngineObjectNode* createEngineNode() override { return nullptr; }
    bool isInEngine() const override { return false; }
};

} // namespace kvl::core
