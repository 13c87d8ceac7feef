/*
 * Scalar loops over one channel: four apply a math function to each sample independently, and
 * three carry state from sample to sample through references, so consecutive calls continue one
 * stream.
 */
#include "PlainLoops.h"

#include <algorithm>
#include <cmath>

namespace peers {

void expLoop(float* o, const float* a, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        o[i] = std::exp(a[i]);
}
void logLoop(float* o, const float* a, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        o[i] = std::log(a[i]);
}
void sinLoop(float* o, const float* a, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        o[i] = std::sin(a[i]);
}
void tanhLoop(float* o, const float* a, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        o[i] = std::tanh(a[i]);
}

void follower(float* o, const float* x, std::int32_t n, float attack, float release, float& state)
{
    float s = state;
    for (std::int32_t i = 0; i < n; ++i) {
        const float x2 = x[i] * x[i];
        // The squared input picks the factor: rising uses attack, falling or equal uses release.
        // From s = 0 with x = 1 and attack 0.5, s becomes 0.5 and the output about 0.707.
        const float k = s < x2 ? attack : release;
        s = s * k + x2 * (1 - k);
        o[i] = std::sqrt(std::max(0.0f, s));
    }
    state = s;
}

void slew(float* o, const float* x, std::int32_t n, float step, float& state)
{
    float s = state;
    for (std::int32_t i = 0; i < n; ++i) {
        // Output moves at most one step towards the input: from 0 with step 0.25, an input of 1
        // gives 0.25, then 0.5.
        s = std::min(std::max(x[i], s - step), s + step);
        o[i] = s;
    }
    state = s;
}

void delay(float* o, const float* x, std::int32_t n, float* ring, std::uint32_t size, std::uint32_t& write,
           float delaySamples, float feedback, float mix)
{
    const std::uint32_t mask = size - 1;
    const auto whole = std::uint32_t(delaySamples);
    const float f = delaySamples - float(whole);
    for (std::int32_t i = 0; i < n; ++i) {
        // Unsigned wrap and the mask keep indices inside the ring: with size 8192, write 0 and
        // whole 480 read slot 7712. Both reads precede the write below, so whole must be at least
        // 1.
        const float a = ring[(write - whole) & mask], b = ring[(write - whole - 1) & mask];
        const float delayed = a + (b - a) * f;
        ring[write & mask] = x[i] + feedback * delayed;
        o[i] = x[i] * (1 - mix) + delayed * mix;
        write = (write + 1) & mask;
    }
}

} // namespace peers
