#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace kvl::core {

// A source bus of audio: what destinations mix and selectors pick. Its one outport carries the
// slice's audio once the source has run. Audio thread, apart from construction.
class AudioSourceNode : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;

    // Whether the audio comes from outside the graph (a device input), so that no track runs it.
    virtual bool isExternalInput() const noexcept { return false; }
    // The outport that carries this source's audio; null while there is none.
    virtual engine::Outport* audioOutport() noexcept = 0;
    // The buffer that holds this slice's audio: the end of the outport's chain; null without one.
    virtual engine::AudioBuffer* audioBuffer() noexcept
    {
        return engine::resolvedAudioBuffer(audioOutport());
    }

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? audioOutport() : nullptr; }
    std::int32_t outportCount() override { return 1; }
};

} // namespace kvl::core
