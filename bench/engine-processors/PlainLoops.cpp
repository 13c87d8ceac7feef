/*
 * Two per-frame loops over interleaved stereo: one applies volume and pan, the other a ramped gain
 * that it returns so the ramp can continue.
 */
#include "PlainLoops.h"

#include <algorithm>

namespace peers {

void panStereo(float* o, const float* x, const float* volume, const float* pan, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        // Pan 0 makes l and r 1, a gain of about 1.0002 each; pan 1 gives 0 left and about 1.64
        // right.
        const float l = 1 - pan[i];
        const float r = 1 + pan[i];
        o[2 * i] = x[2 * i] * volume[i] * (1.18051207f * l - 0.180355996f * l * l);
        o[2 * i + 1] = x[2 * i + 1] * volume[i] * (1.18051207f * r - 0.180355996f * r * r);
    }
}

float fadeStereo(float* o, const float* x, float gain, float increment, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        gain = std::clamp(gain + increment, 0.0f, 1.0f);
        o[2 * i] = x[2 * i] * gain;
        o[2 * i + 1] = x[2 * i + 1] * gain;
    }
    return gain;
}

} // namespace peers
