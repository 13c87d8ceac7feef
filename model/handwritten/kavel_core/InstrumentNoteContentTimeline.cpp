/*
 * Connects a note's expression timelines to its node by two routes: all five are passed when the
 * node is created, and a later change of timbre or pressure is posted as a message. Both routes
 * make a timeline's node if it has none yet.
 */
#include "kavel_core/InstrumentNoteContentTimeline.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/PanNoteExpressionTimeline.h"
#include "kavel_core/PressureNoteExpressionTimeline.h"
#include "kavel_core/TimbreNoteExpressionTimeline.h"
#include "kavel_core/TransposeNoteExpressionTimeline.h"
#include "kavel_core/VolumeNoteExpressionTimeline.h"

#include "engine/mirror/messages/kavel_core/InstrumentNoteContentTimelineLine.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace timeline = line::instrument_note_content_timeline;

void InstrumentNoteContentTimeline::setTimbreExpressionTimeline(TimbreNoteExpressionTimeline* target)
{
    // The base setter stores the relation first, so the model already holds the new timeline when
    // the message is posted.
    InstrumentNoteContentTimelineBase::setTimbreExpressionTimeline(target);
    postTargetNode<InstrumentNoteContentTimeline>(*this, timeline::postTimbreExpression, target,
                                                  TargetNode::made);
}

void InstrumentNoteContentTimeline::setPressureExpressionTimeline(PressureNoteExpressionTimeline* target)
{
    InstrumentNoteContentTimelineBase::setPressureExpressionTimeline(target);
    postTargetNode<InstrumentNoteContentTimeline>(*this, timeline::postPressureExpression, target,
                                                  TargetNode::made);
}

mirror::EngineObjectNode* InstrumentNoteContentTimeline::createEngineNode()
{
    // The list is positional: transpose, volume, pan, timbre, pressure. A changed order would
    // attach a timeline to the wrong expression.
    return new mirror::InstrumentNoteContentTimelineNode(
        this, {madeNode(getTransposeExpressionTimeline()), madeNode(getVolumeExpressionTimeline()),
               madeNode(getPanExpressionTimeline()), madeNode(getTimbreExpressionTimeline()),
               madeNode(getPressureExpressionTimeline())});
}

} // namespace kvl::core
