#include "kavel_core/ArrangementAutomationTimeline.h"

#include "kavel_core/AutomationEventTimeline.h"
#include "kavel_core/ChildNodes.h"

#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

EngineObjectNode* ArrangementAutomationTimeline::createEngineNode()
{
    return new ArrangementAutomationTimelineNode(this,
                                                 madeNodeAs<EventTimelineNode>(getAutomationEventTimeline()));
}

} // namespace kvl::core
