/*
 * Keeps a reference node pointed at the node of the timeline that the model refers to. The node is
 * built with the timeline's present node, setTimeline posts the new target once the base class has
 * taken it, and requiredTargetDropped posts a null target when the timeline goes away.
 */
#include "kavel_core/SharedTimelineReference.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/messages/kavel_core/SharedTimelineReferenceLine.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"

#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

namespace kvl::core {

void SharedTimelineReference::setTimeline(Timeline* target)
{
    SharedTimelineReferenceBase::setTimeline(target);
    postTargetNode<SharedTimelineReference>(*this, line::shared_timeline_reference::postReferencedTimeline,
                                            target, TargetNode::current);
}

void SharedTimelineReference::requiredTargetDropped(
    const olvest::core::OneToOneRelationshipDefinition& relationship)
{
    // The hook is told which relationship lost its target; a drop on any other one must leave the
    // node's timeline alone.
    if (relationship.getName() == "timeline")
        postTargetNode<SharedTimelineReference>(
            *this, line::shared_timeline_reference::postReferencedTimeline, nullptr, TargetNode::current);
}

mirror::EngineObjectNode* SharedTimelineReference::createEngineNode()
{
    return new mirror::SharedTimelineReferenceNode(this, currentNode(getTimeline()));
}

} // namespace kvl::core
