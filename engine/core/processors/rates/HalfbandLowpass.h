#pragma once

#include <cstdint>
#include <memory>

namespace engine {

// A polyphase IIR half-band lowpass at the full sample rate, 0.5 × (A(z²) + z⁻¹ B(z²)) per channel,
// each path a chain of six second-order allpass sections in z² (the 12-coefficient elliptic
// design, transition band 0.01 of the rate): unity gain at 0 Hz, cut-off at a quarter of the rate.
// Filters interleaved frames of 1, 2 or 4 channels in place, each channel with a history of its
// own, kept across calls.
//
// The work buffer is allocated at construction for `frameCapacity` frames (model thread); longer
// calls are filtered in pieces of that size, so processing never allocates. One user thread.
class HalfbandLowpass
{
public:
    static constexpr std::int32_t stageCount = 6;
    static constexpr std::int32_t maxChannels = 4;
    static constexpr std::int32_t maxLanes = 2 * maxChannels; // path A and path B per channel

    explicit HalfbandLowpass(std::int32_t frameCapacity);

    // Filters `frames` interleaved frames of `channels` channels (1, 2 or 4; other counts leave the
    // data alone).
    void process(std::int32_t frames, float* data, std::int32_t channels) noexcept;
    // Every channel's history back to silence.
    void clear() noexcept;

private:
    template <std::int32_t Channels> void filter(std::int32_t frames, float* data) noexcept;

    struct Deleter
    {
        void operator()(float* p) const noexcept;
    };

    std::int32_t capacity_;
    std::unique_ptr<float, Deleter> work_; // maxLanes floats per frame, 32-byte aligned
    // Per stage and lane: the inputs and outputs one and two frames back.
    float x1_[stageCount][maxLanes] = {};
    float x2_[stageCount][maxLanes] = {};
    float y1_[stageCount][maxLanes] = {};
    float y2_[stageCount][maxLanes] = {};
    float previousB_[maxChannels] = {}; // path B's output of the frame before, per channel
};

} // namespace engine
