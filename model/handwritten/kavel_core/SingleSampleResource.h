#pragma once

#include "kavel_core/SingleSampleResourceBase.h"

#include <cstdint>

namespace kvl::core {

// One sample file with its key, tuning, gain, play range and loop. Every change from the
// application is stored as the generated hook stores it and then posted to the node, also an
// unchanged one (messages::sampler). The path is split at its last "?" into the file and the item
// (engine::splitMediaPath); the item is acquired from the engine process's media manager and posted
// as message 0, owned by the message until the node takes it. An empty path, a bad item number or
// no media manager posts no item; a bad number is reported once. "local_playback_path_file_offset"
// is not posted: the item comes from the path. Model thread.
class SingleSampleResource : public SingleSampleResourceBase
{
public:
    using SingleSampleResourceBase::SingleSampleResourceBase;

    // The node with the current settings, the path's media item and the shared-memory helper's
    // node (made now when missing).
    EngineObjectNode* createEngineNode() override;
    // Also deletes the node when the queue deletes a subtree the audio thread let go: no parent
    // node owns it (components and zones only refer to it), so nothing else would.
    bool prepareForDeletion() override;

    void applyLocalPlaybackPath(const base::core::String& value) override;
    void applyKeytrack(bool value) override;
    void applyRootKey(std::int32_t value) override;
    void applyFineTune(double value) override;
    void applyGainDb(double value) override;
    void applySampleStart(double value) override;
    void applySampleEnd(double value) override;
    void applyLoopStart(double value) override;
    void applyLoopEnd(double value) override;
    void applyLoopCrossfadeLength(double value) override;
    void applyLoopEnable(bool value) override;
    void applyReverse(bool value) override;

private:
    const EngineContext* nodeContext_ = nullptr; // the engine context its node was made in
};

} // namespace kvl::core
