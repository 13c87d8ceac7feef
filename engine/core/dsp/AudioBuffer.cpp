/*
 * Makes the audio blocks and gives their memory back: allocate obtains aligned raw memory and has
 * placeAt build the silent record in it, and the Deleter frees it with the same alignment.
 */
#include "engine/core/dsp/AudioBuffer.h"

#include <algorithm>
#include <new>

namespace engine {

namespace {
constexpr std::align_val_t allocationAlignment{32};
}

void AudioBuffer::Deleter::operator()(AudioBuffer* buffer) const noexcept
{
    ::operator delete(static_cast<void*>(buffer), allocationAlignment);
}

AudioBuffer::Ptr AudioBuffer::allocate(std::int32_t frames, std::int32_t channels)
{
    void* memory = ::operator new(std::size_t(byteSize(std::uint32_t(frames), std::uint32_t(channels))),
                                  allocationAlignment);
    return Ptr(placeAt(memory, frames, channels));
}

AudioBuffer* AudioBuffer::placeAt(void* memory, std::int32_t frames, std::int32_t channels) noexcept
{
    AudioBuffer* buffer = ::new (memory) AudioBuffer;
    buffer->stride = 0;
    buffer->channels = channels;
    buffer->frames = frames;
    buffer->unused = 0;
    // Only these 8 floats are cleared; in a fresh allocation the floats after them are
    // uninitialized.
    std::fill_n(buffer->data(), constantFloats, 0.0f);
    return buffer;
}

} // namespace engine
