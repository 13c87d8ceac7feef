#pragma once
// The peer of the VU meter benchmark: the plain loop its measurement comes down to, compiled at
// -O3 for the build's baseline instruction set (PlainLoops.cpp).

#include <cstdint>

namespace peers {

// Per channel of an interleaved stereo block: the sum of squares, the minimum and the maximum.
void stereoSumsAndExtremes(const float* x, std::int32_t frames, float squares[2], float low[2],
                           float high[2]);

} // namespace peers
