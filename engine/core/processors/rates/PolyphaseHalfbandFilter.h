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

    static constexpr std::int32_t maxLanes = 2 * maxChannels;

    // One section of both paths. Lanes, for C channels: path A of channel c in lane c, path B of
    // channel c in lane C + c (stereo: {A left, A right, B left, B right}, coefficients {a, a, b,
    // b}), so that a stage of both paths and all channels is one short vector.
    struct Stage
    {
        float a = 0;                 // path A coefficient
        float b = 0;                 // path B coefficient
        float input[maxLanes] = {};  // previous input per lane
        float output[maxLanes] = {}; // previous output per lane
    };

    // Sets the stage count (1 to 4) and the coefficients of the steep or the soft set, then clears
    // all history. Any other stage count is refused: false, and the filter is left as it was.
    static bool configure(PolyphaseHalfbandFilter& filter, std::int32_t stages, bool steep) noexcept;

    // Every path's and channel's history back to silence; stages and coefficients stay.
    void clear() noexcept
    {
        for (float& x : previousInput)
            x = 0;
        for (Stage& st : stage) {
            for (std::int32_t l = 0; l < maxLanes; ++l)
                st.input[l] = st.output[l] = 0;
        }
    }

    // Runs one frame's lanes (path A inputs of the C channels, then path B's) through every stage,
    // each allpass section y = k (x − y₁) + x₁ with k the lane's coefficient; in place.
    template <std::int32_t C> void run(float* lanes) noexcept
    {
        constexpr std::int32_t n = 2 * C;
        for (std::int32_t s = 0; s < stages; ++s) {
            Stage& st = stage[s];
            float k[n];
            for (std::int32_t l = 0; l < n; ++l)
                k[l] = l < C ? st.a : st.b;
            for (std::int32_t l = 0; l < n; ++l) {
                const float y = k[l] * (lanes[l] - st.output[l]) + st.input[l];
                st.input[l] = lanes[l];
                st.output[l] = y;
                lanes[l] = y;
            }
        }
    }

    std::int32_t stages = 0;
    float previousInput[maxChannels] = {}; // the last input frame of the previous slice
    Stage stage[maxStages];
};

} // namespace engine
