#pragma once

#include "kavel_core/NoteContentTimelineBase.h"

namespace kvl::core {

// The engine's side of the content of a note: its expression timelines (transpose, volume, pan)
// go to the node as their nodes, made on demand. Model thread only.
class NoteContentTimeline : public NoteContentTimelineBase
{
public:
    using NoteContentTimelineBase::NoteContentTimelineBase;

    // With the nodes of the expression timelines it has.
    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated setter: message transposeExpression, volumeExpression or panExpression
    // with the new timeline's node (none for null).
    void setTransposeExpressionTimeline(TransposeNoteExpressionTimeline* target) override;
    void setVolumeExpressionTimeline(VolumeNoteExpressionTimeline* target) override;
    void setPanExpressionTimeline(PanNoteExpressionTimeline* target) override;
};

} // namespace kvl::core
