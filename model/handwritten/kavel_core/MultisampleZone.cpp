/*
 * Makes a zone's node from its bounds and its sample, and sends later changes to it. The four
 * bounds share one path: check against the attribute's definition, store, post. A new sample goes
 * through the owning multisample when that has a node, because the zone has to leave that node's
 * list and return; otherwise it goes to the zone's node directly.
 */
#include "kavel_core/MultisampleZone.h"

#include "kavel_core/MultisampleResource.h"
#include "kavel_core/SingleSampleResource.h"

#include "engine/mirror/messages/kavel_core/MultisampleZoneLine.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"

#include "base/core/SmartPtr.h"

namespace kvl::core {

mirror::EngineObjectNode* MultisampleZone::createEngineNode()
{
    SingleSampleResource* resource = getResource();
    auto* resourceNode =
        resource ? dynamic_cast<mirror::SamplerResourceNode*>(resource->getEngineNode()) : nullptr;
    return new mirror::MultisampleZoneNode(
        this, {getLowKey(), getHighKey(), getLowVelocity(), getHighVelocity()}, resourceNode);
}

void MultisampleZone::applyLowKey(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->lowKey->checkFromStream(value);
    // Only the store is skipped for an equal value: setting 36 over 36 still posts 36.
    olvest::core::storeIfChanged(lowKey_, value);
    line::multisample_zone::postLowKey(*this, lowKey_);
}

void MultisampleZone::applyHighKey(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->highKey->checkFromStream(value);
    olvest::core::storeIfChanged(highKey_, value);
    line::multisample_zone::postHighKey(*this, highKey_);
}

void MultisampleZone::applyLowVelocity(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->lowVelocity->checkFromStream(value);
    olvest::core::storeIfChanged(lowVelocity_, value);
    line::multisample_zone::postLowVelocity(*this, lowVelocity_);
}

void MultisampleZone::applyHighVelocity(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->highVelocity->checkFromStream(value);
    olvest::core::storeIfChanged(highVelocity_, value);
    line::multisample_zone::postHighVelocity(*this, highVelocity_);
}

void MultisampleZone::setResource(SingleSampleResource* target)
{
    // The old sample (and with it its node's removal) goes only after the commands posted here.
    const base::core::SmartPtr<SingleSampleResource> old(getResource());
    MultisampleZoneBase::setResource(target);
    SingleSampleResource* resource = getResource();
    // A zone without a node needs no message, as createEngineNode reads the resource when the node
    // is made.
    if (resource == old.get() || !engineNodeIfCreated())
        return;
    mirror::EngineObjectNode* node = resource ? resource->getEngineNode() : nullptr;
    // With no such owner there is no multisample list to leave first, so the sample's node is
    // posted alone.
    if (auto* owner = dynamic_cast<MultisampleResource*>(parentWithNode(*this)))
        owner->postZoneResource(*this, node);
    else
        line::multisample_zone::postZoneResource(*this, node);
}

} // namespace kvl::core
