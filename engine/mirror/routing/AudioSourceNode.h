#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace engine {
class IoDevice;
}

namespace kvl::mirror {

// What a recording's latency compensation reads of the engine: whether the document compensates
// audio recordings for latency (its "compensate_latency_for_audio_recording", kept engine-wide)
// and the audio device (null: none).
struct RecordingLatency
{
    bool compensate = false;
    const engine::IoDevice* device = nullptr;
};

// A source bus of audio: what destinations mix and selectors pick. Its one outport carries the
// slice's audio once the source has run. Audio thread, apart from construction.
class AudioSourceNode : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;

    // Whether the audio comes from outside the graph (a device input), so that no track runs it.
    virtual bool isExternalInput() const noexcept { return false; }
    // The outport that carries this source's audio; null while there is none.
    virtual const engine::Outport* audioOutport() noexcept = 0;
    // The buffer that holds this slice's audio: the end of the outport's chain; null without one.
    virtual const engine::AudioBuffer* audioBuffer() noexcept
    {
        return engine::resolvedAudioBuffer(audioOutport());
    }

    // Frames by which a recording of this source is moved earlier; `extra` and `base` are the
    // recorder's own frames. None by default (a send).
    virtual std::int32_t recordingCompensationDelay(const RecordingLatency&, std::int32_t,
                                                    std::int32_t) const noexcept
    {
        return 0;
    }

    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? audioOutport() : nullptr;
    }
    std::int32_t outportCount() override { return 1; }
};

} // namespace kvl::mirror
