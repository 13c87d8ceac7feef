#pragma once

#include "kavel_common_atoms/SamplerResourceComponentBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// Holds a sampler resource with its preview session and browsing filters, and tells its node which
// resource plays; the node announces that resource's data to the device's sample players.
//
// Model thread only.
class SamplerResourceComponent : public SamplerResourceComponentBase
{
public:
    // The node of the playback resource (a node reference, null for none).
    static constexpr std::int32_t playbackResourceCommand = 0;

    // The node with the playback resource's node (made now when missing), or none.
    kvl::mirror::EngineObjectNode* createEngineNode() override;
    // Sets the relationship, then, while the component has a node in a running engine, posts the
    // new resource's node, which the resource makes now if it has none. Without a node the resource
    // gets none either: a node that nobody takes would never be freed.
    void setPlaybackResource(kvl::core::SamplerResource* target) override;
};

} // namespace kvl::common_atoms
