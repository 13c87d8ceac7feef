#pragma once

#include <cstdint>

namespace engine {

// The polyphase IIR half-band filter of the one-octave resamplers: two parallel chains of
// first-order allpass sections (path A, path B), each running at the lower rate, whose average is
// a half-band lowpass at the higher rate with unity gain at 0 Hz. The record keeps the history of
// up to four channels per path; it belongs to one processor and lives across slices.
struct PolyphaseHalfbandFilter
{
    static constexpr std::int32_t maxStages = 4;
    static constexpr std::int32_t maxChannels = 4;

    struct Stage
    {
        float a = 0; // path A coefficient
        float b = 0; // path B coefficient
        // Previous input and output of each path, per channel.
        float inputA[maxChannels] = {};
        float outputA[maxChannels] = {};
        float inputB[maxChannels] = {};
        float outputB[maxChannels] = {};
    };

    // Sets the stage count (1 to 4) and the coefficients of the steep or the soft set, then clears
    // all history. Any other stage count is refused: false, and the filter is left as it was.
    static bool configure(PolyphaseHalfbandFilter& filter, std::int32_t stages, bool steep) noexcept;

    // One allpass stage: y = a (x − y₁) + x₁.
    static float allpass(float a, float x, float& x1, float& y1) noexcept
    {
        const float y = a * (x - y1) + x1;
        x1 = x;
        y1 = y;
        return y;
    }
    // Channel c's sample through all stages of path A / path B.
    float pathA(float x, std::int32_t c) noexcept
    {
        for (std::int32_t s = 0; s < stages; ++s)
            x = allpass(stage[s].a, x, stage[s].inputA[c], stage[s].outputA[c]);
        return x;
    }
    float pathB(float x, std::int32_t c) noexcept
    {
        for (std::int32_t s = 0; s < stages; ++s)
            x = allpass(stage[s].b, x, stage[s].inputB[c], stage[s].outputB[c]);
        return x;
    }

    std::int32_t stages = 0;
    float previousInput[maxChannels] = {}; // the last input frame of the previous slice
    Stage stage[maxStages];
};

} // namespace engine
