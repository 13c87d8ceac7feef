#pragma once

#include "kavel_core/SingleSampleResourceBase.h"

#include <cstdint>

namespace kvl::core {

// One sample file with its key, tuning, gain, play range and loop. Every change from the
// application is stored and then posted to the node, also an unchanged one: the settings by the
// generated hooks, the root key here after its range check (line::single_sample_resource). The path is split
// at its last "?" into the file and the item (engine::splitMediaPath); the item is acquired from the engine
// process's media manager and posted as the media item message, owned by the message until the node takes it.
// An empty path, a bad item number or no media manager posts no item; a bad number is reported once.
// "local_playback_path_file_offset" is not posted: the item comes from the path. Model thread.
class SingleSampleResource : public SingleSampleResourceBase
{
public:
    using SingleSampleResourceBase::SingleSampleResourceBase;

    // The node with the current settings, the path's media item and the shared-memory helper's
    // node (made now when missing).
    mirror::EngineObjectNode* createEngineNode() override;
    // Also deletes the node when the queue deletes a subtree the audio thread let go: no parent
    // node owns it (components and zones only refer to it), so nothing else would.
    bool prepareForDeletion() override;

    void applyLocalPlaybackPath(const base::core::String& value) override;
    void applyRootKey(std::int32_t value) override;

private:
    const mirror::EngineContext* nodeContext_ = nullptr; // the engine context its node was made in
};

} // namespace kvl::core
