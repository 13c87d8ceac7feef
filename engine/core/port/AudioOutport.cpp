/*
 * Manages the outport's buffer through a raw pointer; a replacement is allocated first, so a throw
 * there keeps the old one.
 */
#include "engine/core/port/AudioOutport.h"

namespace engine {

AudioOutport::~AudioOutport()
{
    AudioBuffer::Deleter()(buffer());
}

void AudioOutport::allocateBuffer(std::int32_t frames, std::int32_t channels)
{
    if (frames == 0)
        return;
    AudioBuffer* fresh = AudioBuffer::allocate(frames, channels).release();
    AudioBuffer::Deleter()(buffer());
    buffer_ = fresh;
}

} // namespace engine
