#include "kavel_core/NoteContentTimeline.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/PanNoteExpressionTimeline.h"
#include "kavel_core/TransposeNoteExpressionTimeline.h"
#include "kavel_core/VolumeNoteExpressionTimeline.h"

#include "engine/mirror/TimelineMessages.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace timeline = messages::timeline;

void NoteContentTimeline::setTransposeExpressionTimeline(TransposeNoteExpressionTimeline* target)
{
    NoteContentTimelineBase::setTransposeExpressionTimeline(target);
    postTargetNode(*this, timeline::transposeExpression, target, TargetNode::made);
}

void NoteContentTimeline::setVolumeExpressionTimeline(VolumeNoteExpressionTimeline* target)
{
    NoteContentTimelineBase::setVolumeExpressionTimeline(target);
    postTargetNode(*this, timeline::volumeExpression, target, TargetNode::made);
}

void NoteContentTimeline::setPanExpressionTimeline(PanNoteExpressionTimeline* target)
{
    NoteContentTimelineBase::setPanExpressionTimeline(target);
    postTargetNode(*this, timeline::panExpression, target, TargetNode::made);
}

EngineObjectNode* NoteContentTimeline::createEngineNode()
{
    return new NoteContentTimelineNode(this, {madeNode(getTransposeExpressionTimeline()),
                                              madeNode(getVolumeExpressionTimeline()),
                                              madeNode(getPanExpressionTimeline())});
}

} // namespace kvl::core
