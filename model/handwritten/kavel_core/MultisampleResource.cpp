#include "kavel_core/MultisampleResource.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/MultisampleZone.h"
#include "kavel_core/UnownedNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/sampling/SamplerMessages.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

namespace kvl::core {

namespace sampler = messages::sampler;

bool MultisampleResource::prepareForDeletion()
{
    return releaseUnownedNode(*this, nodeContext_,
                              [this] { return MultisampleResourceBase::prepareForDeletion(); });
}

EngineObjectNode* MultisampleResource::createEngineNode()
{
    nodeContext_ = engineContext();
    auto* node = new MultiSampleResourceNode(this);
    node->resetForSync();
    createChildNodesFrom(*node, sampler::zonesRelation, zonesCount(),
                         [this](std::int32_t i) { return zoneAt(i); });
    return node;
}

void MultisampleResource::postZoneResource(MultisampleZone& zone, EngineObjectNode* resource)
{
    const std::int32_t index = indexOfZone(&zone);
    if (index >= 0)
        postChildRemoved(sampler::zonesRelation, &zone, index);
    zone.postAttributeChange(sampler::zoneResource, engine::Arguments::withNodeRef(resource));
    if (index >= 0)
        postChildInserted(sampler::zonesRelation, &zone, index);
}

void MultisampleResource::insertZone(MultisampleZone* item, std::int32_t index)
{
    MultisampleResourceBase::insertZone(item, index);
    postChildInserted(sampler::zonesRelation, item, index);
}

void MultisampleResource::removeZone(MultisampleZone* item, std::int32_t index, bool deleted)
{
    postChildRemoved(sampler::zonesRelation, item, index);
    MultisampleResourceBase::removeZone(item, index, deleted);
}

void MultisampleResource::clearZones()
{
    postRelationCleared(sampler::zonesRelation);
    MultisampleResourceBase::clearZones();
}

} // namespace kvl::core
