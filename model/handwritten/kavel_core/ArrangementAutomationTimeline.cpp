/*
 * Makes the node of an arrangement automation timeline, giving it the node of the automation event
 * timeline at construction.
 */
#include "kavel_core/ArrangementAutomationTimeline.h"

#include "kavel_core/AutomationEventTimeline.h"
#include "kavel_core/ChildNodes.h"

#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* ArrangementAutomationTimeline::createEngineNode()
{
    return new mirror::ArrangementAutomationTimelineNode(
        this, madeNodeAs<mirror::EventTimelineNode>(getAutomationEventTimeline()));
}

} // namespace kvl::core
