#include "kavel_core/InstrumentNoteContentTimeline.h"

#include "kavel_core/LinkedNodes.h"
#include "kavel_core/PressureNoteExpressionTimeline.h"
#include "kavel_core/TimbreNoteExpressionTimeline.h"

#include "engine/mirror/TimelineMessages.h"

namespace kvl::core {

namespace timeline = messages::timeline;

void InstrumentNoteContentTimeline::setTimbreExpressionTimeline(TimbreNoteExpressionTimeline* target)
{
    InstrumentNoteContentTimelineBase::setTimbreExpressionTimeline(target);
    postTargetNode(*this, timeline::timbreExpression, target, TargetNode::made);
}

void InstrumentNoteContentTimeline::setPressureExpressionTimeline(PressureNoteExpressionTimeline* target)
{
    InstrumentNoteContentTimelineBase::setPressureExpressionTimeline(target);
    postTargetNode(*this, timeline::pressureExpression, target, TargetNode::made);
}

} // namespace kvl::core
