/*
 * Elementwise float loops that keep no state between calls; the length counts floats, except in
 * addStereoMono, where it counts frames, and zero length writes nothing.
 */
#include "PlainLoops.h"

#include <cmath>

namespace peers {

void add(float* o, const float* a, const float* b, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        o[i] = a[i] + b[i];
}

void addStereoMono(float* o, const float* a, const float* b, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i) {
        // One mono value feeds both channels of a frame: at i = 3, b[3] is added to a[6] and a[7].
        o[2 * i] = a[2 * i] + b[i];
        o[2 * i + 1] = a[2 * i + 1] + b[i];
    }
}

void multiplyAdd(float* o, const float* a, const float* b, const float* c, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        o[i] = a[i] * b[i] + c[i];
}

void addScaled(float* d, const float* s, float x, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        d[i] += s[i] * x;
}

void multiplyScalarInPlace(float* d, float x, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        d[i] *= x;
}

void multiplyScalar(float* o, const float* s, float x, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        o[i] = s[i] * x;
}

void glibcLoop(float (*function)(float), float* o, const float* s, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        o[i] = function(s[i]);
}

void amplitudeToDecibels(float* d, std::uint32_t n)
{
    // The floor keeps log10 off zero and negative input: 1.0 gives 0, while 0 gives about -300. A
    // NaN fails the comparison, so it also lands on the floor.
    for (std::uint32_t i = 0; i < n; ++i)
        d[i] = 20.0f * std::log10(d[i] > 1e-15f ? d[i] : 1e-15f);
}

} // namespace peers
