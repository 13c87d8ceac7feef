#pragma once
// The peers of the math and utility atoms' benchmarks: glibc's scalar functions in a loop, and
// plain loops of the follower, slew limiter and delay (the delay with a linear fractional read).

#include <cstdint>

namespace peers {

void expLoop(float* o, const float* a, std::int32_t n);
void logLoop(float* o, const float* a, std::int32_t n);
void sinLoop(float* o, const float* a, std::int32_t n);
void tanhLoop(float* o, const float* a, std::int32_t n);

// One channel; per-frame coefficients and limits as constants.
void follower(float* o, const float* x, std::int32_t n, float attack, float release, float& state);
void slew(float* o, const float* x, std::int32_t n, float step, float& state);
// A ring of `size` floats (a power of two), delay in samples with a fraction, feedback and mix.
void delay(float* o, const float* x, std::int32_t n, float* ring, std::uint32_t size, std::uint32_t& write,
           float delaySamples, float feedback, float mix);

} // namespace peers
