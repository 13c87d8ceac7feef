#include "kavel_common_atoms/SamplerResourceComponent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/SamplerResource.h"

#include "engine/mirror/messages/kavel_common_atoms/SamplerResourceComponentLine.h"
#include "engine/mirror/sampling/SamplerResourceComponentNode.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "base/core/SmartPtr.h"

namespace kvl::common_atoms {

kvl::mirror::EngineObjectNode* SamplerResourceComponent::createEngineNode()
{
    kvl::core::SamplerResource* resource = getPlaybackResource();
    auto* node =
        resource ? dynamic_cast<kvl::mirror::SamplerResourceNode*>(resource->getEngineNode()) : nullptr;
    return new mirror::SamplerResourceComponentNode(this, node);
}

void SamplerResourceComponent::setPlaybackResource(kvl::core::SamplerResource* target)
{
    // The old resource (and with it its node's removal) goes only after the message posted here, so
    // that the component's node never holds a removed node.
    const base::core::SmartPtr<kvl::core::SamplerResource> old(getPlaybackResource());
    SamplerResourceComponentBase::setPlaybackResource(target);
    if (!kvl::core::postsToNode(*this))
        return;
    kvl::core::SamplerResource* resource = getPlaybackResource();
    line::sampler_resource_component::postPlaybackResource(*this,
                                                           resource ? resource->getEngineNode() : nullptr);
}

} // namespace kvl::common_atoms
