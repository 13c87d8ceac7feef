#pragma once

#include "engine/core/dsp/AudioBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

// The longest delay, latency or length in frames that the engine takes from outside: ten minutes
// at the device rate. The model's hooks refuse longer ones where they arrive; the rate is capped
// at maxDelaySampleRate so that every product here, and its doubling for each rate shift of a
// block context, stays far inside int32.
inline constexpr std::int32_t maxDelaySeconds = 600;
inline constexpr std::int32_t maxDelaySampleRate = 384000;
constexpr std::int32_t maxDelayFrames(std::int32_t sampleRate) noexcept
{
    return maxDelaySeconds * std::clamp(sampleRate, 1, maxDelaySampleRate);
}

// A ring of frames that delays a signal by a whole number of frames. The ring holds a power of two
// of frames (at least the delay), so the positions wrap by a mask.
//
// Built (zeroed) on the model thread; process runs on the thread that runs its processor.
class DelayLine
{
public:
    // A line for `delay` frames (at least 1, at most maxDelayFrames at the highest rate: a last
    // guard for a delay that came past every hook) of `channels` interleaved channels. Throws
    // std::bad_alloc when there is no memory.
    DelayLine(std::int32_t delay, std::int32_t channels);

    // output = input delayed by delay() frames (zeros until the line has filled), `frames` frames.
    // The input is read at its stride (a constant repeats its first frame; a narrower input
    // repeats its first channel); the output's stride becomes the line's channel count. Moves
    // whole spans of frames where the input has the line's channel count (see processFrames for
    // the reference).
    void process(const AudioBuffer& input, AudioBuffer& output, std::int32_t frames) noexcept;
    // The same, one frame and channel at a time.
    void processFrames(const AudioBuffer& input, AudioBuffer& output, std::int32_t frames) noexcept;

    // Every frame back to zero and the write position to the start, as built.
    void clear() noexcept;

    std::int32_t delay() const noexcept { return delay_; }
    std::int32_t size() const noexcept { return size_; }
    std::int32_t channels() const noexcept { return channels_; }
    std::int32_t writeIndex() const noexcept { return write_; }

private:
    struct Free
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };

    std::unique_ptr<float[], Free> storage_;
    std::int32_t size_;
    std::int32_t mask_;
    std::int32_t delay_;
    std::int32_t write_ = 0;
    std::int32_t channels_;
};

// A new line for the delay and channel count (model thread); none for a delay beyond
// maxDelayFrames at the highest rate, which the processors then refuse.
std::unique_ptr<DelayLine> makeDelayLine(std::int32_t delay, std::int32_t channels);

} // namespace engine
