#pragma once

#include "kavel_core/InstrumentNoteContentTimelineBase.h"

namespace kvl::core {

// The content of an instrument note: besides transpose, volume and pan, its timbre and pressure
// expression timelines go to the node as their nodes, made on demand. Model thread only.
class InstrumentNoteContentTimeline : public InstrumentNoteContentTimelineBase
{
public:
    using InstrumentNoteContentTimelineBase::InstrumentNoteContentTimelineBase;

    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated setter: message timbreExpression or pressureExpression with the new
    // timeline's node (none for null).
    void setTimbreExpressionTimeline(TimbreNoteExpressionTimeline* target) override;
    void setPressureExpressionTimeline(PressureNoteExpressionTimeline* target) override;
};

} // namespace kvl::core
