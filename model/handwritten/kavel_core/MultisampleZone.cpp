#include "kavel_core/MultisampleZone.h"

#include "kavel_core/MultisampleResource.h"
#include "kavel_core/SingleSampleResource.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/sampling/SamplerMessages.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"

#include "base/core/SmartPtr.h"

namespace kvl::core {

namespace sampler = messages::sampler;

EngineObjectNode* MultisampleZone::createEngineNode()
{
    SingleSampleResource* resource = getResource();
    auto* resourceNode = resource ? dynamic_cast<SamplerResourceNode*>(resource->getEngineNode()) : nullptr;
    return new MultisampleZoneNode(this, {getLowKey(), getHighKey(), getLowVelocity(), getHighVelocity()},
                                   resourceNode);
}

void MultisampleZone::applyLowKey(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->lowKey->checkFromStream(value);
    storeAndPostAlways(sampler::lowKey, lowKey_, value);
}

void MultisampleZone::applyHighKey(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->highKey->checkFromStream(value);
    storeAndPostAlways(sampler::highKey, highKey_, value);
}

void MultisampleZone::applyLowVelocity(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->lowVelocity->checkFromStream(value);
    storeAndPostAlways(sampler::lowVelocity, lowVelocity_, value);
}

void MultisampleZone::applyHighVelocity(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->highVelocity->checkFromStream(value);
    storeAndPostAlways(sampler::highVelocity, highVelocity_, value);
}

void MultisampleZone::setResource(SingleSampleResource* target)
{
    // The old sample (and with it its node's removal) goes only after the commands posted here.
    const base::core::SmartPtr<SingleSampleResource> old(getResource());
    MultisampleZoneBase::setResource(target);
    SingleSampleResource* resource = getResource();
    if (resource == old.get() || !engineNodeIfCreated())
        return;
    EngineObjectNode* node = resource ? resource->getEngineNode() : nullptr;
    if (auto* owner = dynamic_cast<MultisampleResource*>(parentWithNode(*this)))
        owner->postZoneResource(*this, node);
    else
        postAttributeChange(sampler::zoneResource, engine::Arguments::withNodeRef(node));
}

} // namespace kvl::core
