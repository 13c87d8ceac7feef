#include "kavel_common_atoms/SamplerResourceComponent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/SamplerResource.h"

#include "engine/core/graph/Arguments.h"

namespace kvl::common_atoms {

void SamplerResourceComponent::setPlaybackResource(kvl::core::SamplerResource* target)
{
    SamplerResourceComponentBase::setPlaybackResource(target);
    if (!kvl::core::postsToNode(*this))
        return;
    kvl::core::SamplerResource* resource = getPlaybackResource();
    postAttributeChange(playbackResourceCommand,
                        engine::Arguments::withNodeRef(resource ? resource->getEngineNode() : nullptr));
}

} // namespace kvl::common_atoms
