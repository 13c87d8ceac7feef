#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/Outport.h"

namespace engine {

// An outport whose own buffer is an AudioBuffer, owned and freed by the outport.
class AudioOutport : public Outport
{
public:
    // With a fresh buffer (the constant zero) of `frames` frames; none when frames is 0.
    AudioOutport(std::int32_t frames, std::int32_t channels) { allocateBuffer(frames, channels); }
    ~AudioOutport() override;

    // Replaces (and frees) the buffer by a fresh one; does nothing when frames is 0. Model thread.
    void allocateBuffer(std::int32_t frames, std::int32_t channels);
    // Takes `buffer` as the own buffer and gives back the one it had. The owner's thread, or the
    // model thread while the outport is not reachable; allocates and frees nothing.
    AudioBuffer::Ptr swapBuffer(AudioBuffer::Ptr fresh) noexcept
    {
        AudioBuffer::Ptr old(buffer());
        buffer_ = fresh.release();
        return old;
    }
    AudioBuffer* buffer() noexcept { return static_cast<AudioBuffer*>(buffer_); }
    const AudioBuffer* buffer() const noexcept { return static_cast<const AudioBuffer*>(buffer_); }

protected:
    AudioOutport() = default;
};

// An audio outport used only through its link.
class VirtualAudioOutport : public AudioOutport
{
public:
    VirtualAudioOutport() = default;
};

// The AudioBuffer at the end of the outport's chain, to read; null when there is none.
inline const AudioBuffer* resolvedAudioBuffer(const Outport* outport) noexcept
{
    return static_cast<const AudioBuffer*>(Outport::resolvedBuffer(outport));
}

// The own AudioBuffer of an outport, for its owner to write; null for a virtual outport.
inline AudioBuffer* ownAudioBuffer(Outport* outport) noexcept
{
    return outport ? static_cast<AudioBuffer*>(outport->ownBuffer()) : nullptr;
}

} // namespace engine
