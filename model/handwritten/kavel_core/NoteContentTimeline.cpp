/*
 * Links a note's content to its three expression timelines. Each setter stores the target through
 * the generated base first and then posts the target's node, while a node created later collects
 * the same three links in its constructor.
 */
#include "kavel_core/NoteContentTimeline.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/PanNoteExpressionTimeline.h"
#include "kavel_core/TransposeNoteExpressionTimeline.h"
#include "kavel_core/VolumeNoteExpressionTimeline.h"

#include "engine/mirror/messages/kavel_core/NoteContentTimelineLine.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace timeline = line::note_content_timeline;

// The three setters differ only in the message they pass to postTargetNode; TargetNode::made asks
// for a node to be made for a target that has none.
void NoteContentTimeline::setTransposeExpressionTimeline(TransposeNoteExpressionTimeline* target)
{
    NoteContentTimelineBase::setTransposeExpressionTimeline(target);
    postTargetNode<NoteContentTimeline>(*this, timeline::postTransposeExpression, target, TargetNode::made);
}

void NoteContentTimeline::setVolumeExpressionTimeline(VolumeNoteExpressionTimeline* target)
{
    NoteContentTimelineBase::setVolumeExpressionTimeline(target);
    postTargetNode<NoteContentTimeline>(*this, timeline::postVolumeExpression, target, TargetNode::made);
}

void NoteContentTimeline::setPanExpressionTimeline(PanNoteExpressionTimeline* target)
{
    NoteContentTimelineBase::setPanExpressionTimeline(target);
    postTargetNode<NoteContentTimeline>(*this, timeline::postPanExpression, target, TargetNode::made);
}

mirror::EngineObjectNode* NoteContentTimeline::createEngineNode()
{
    // The order is positional: transpose, volume, pan.
    return new mirror::NoteContentTimelineNode(this, {madeNode(getTransposeExpressionTimeline()),
                                                      madeNode(getVolumeExpressionTimeline()),
                                                      madeNode(getPanExpressionTimeline())});
}

} // namespace kvl::core
