/*
 * Builds the multisample's node from its zones, posts zone edits to it, and sees to the node's
 * release at deletion. createEngineNode and prepareForDeletion share nodeContext_: it is set when
 * the node is made and handed over when the node is released.
 */
#include "kavel_core/MultisampleResource.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/MultisampleZone.h"
#include "kavel_core/UnownedNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/messages/kavel_core/MultisampleResourceLine.h"
#include "engine/mirror/messages/kavel_core/MultisampleZoneLine.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

namespace kvl::core {

bool MultisampleResource::prepareForDeletion()
{
    // The base class's own preparation goes in as a callback, so releaseUnownedNode decides when
    // it runs.
    return releaseUnownedNode(*this, nodeContext_,
                              [this] { return MultisampleResourceBase::prepareForDeletion(); });
}

mirror::EngineObjectNode* MultisampleResource::createEngineNode()
{
    nodeContext_ = engineContext();
    auto* node = new mirror::MultiSampleResourceNode(this);
    node->resetForSync();
    createChildNodesFrom(*node, line::multisample_resource::relation::zones, zonesCount(),
                         [this](std::int32_t i) { return zoneAt(i); });
    return node;
}

void MultisampleResource::postZoneResource(MultisampleZone& zone, mirror::EngineObjectNode* resource)
{
    // A zone at index 2 is posted out at 2, given its sample's node, and posted back in at 2; the
    // model's list itself does not change. For a zone that is not listed the index is negative,
    // and only the sample's message is posted.
    const std::int32_t index = indexOfZone(&zone);
    if (index >= 0)
        postChildRemoved(line::multisample_resource::relation::zones, &zone, index);
    line::multisample_zone::postZoneResource(zone, resource);
    if (index >= 0)
        postChildInserted(line::multisample_resource::relation::zones, &zone, index);
}

void MultisampleResource::insertZone(MultisampleZone* item, std::int32_t index)
{
    MultisampleResourceBase::insertZone(item, index);
    postChildInserted(line::multisample_resource::relation::zones, item, index);
}

void MultisampleResource::removeZone(MultisampleZone* item, std::int32_t index, bool deleted)
{
    postChildRemoved(line::multisample_resource::relation::zones, item, index);
    MultisampleResourceBase::removeZone(item, index, deleted);
}

void MultisampleResource::clearZones()
{
    postRelationCleared(line::multisample_resource::relation::zones);
    MultisampleResourceBase::clearZones();
}

} // namespace kvl::core
