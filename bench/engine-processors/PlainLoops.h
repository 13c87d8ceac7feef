#pragma once
// The peers of the processor benchmarks: the plain loops a processor's work comes down to,
// compiled at -O3 for the build's baseline instruction set (PlainLoops.cpp).

#include <cstdint>

namespace peers {

// o = stereo x x volume x the pan law's gains, per frame.
void panStereo(float* o, const float* x, const float* volume, const float* pan, std::int32_t frames);
// A fade of the gain by `increment` per frame, clamped to 0..1, over a stereo signal; the gain
// reached.
float fadeStereo(float* o, const float* x, float gain, float increment, std::int32_t frames);

} // namespace peers
