#pragma once
// The peers of the buffer-kernel benchmarks: the plain loop a processor would otherwise write, one
// function per kernel, compiled at -O3 for the build's baseline instruction set (PlainLoops.cpp),
// and glibc's scalar functions in a loop.

#include <cstdint>

namespace peers {

void add(float* o, const float* a, const float* b, std::uint32_t n);
// Stereo a with a mono b: o[2i + k] = a[2i + k] + b[i].
void addStereoMono(float* o, const float* a, const float* b, std::uint32_t frames);
void multiplyAdd(float* o, const float* a, const float* b, const float* c, std::uint32_t n);
void addScaled(float* d, const float* s, float x, std::uint32_t n);
void multiplyScalarInPlace(float* d, float x, std::uint32_t n);
void multiplyScalar(float* o, const float* s, float x, std::uint32_t n);

// o[i] = function(s[i]): glibc's expf, logf, log10f, sinf, tanhf.
void glibcLoop(float (*function)(float), float* o, const float* s, std::uint32_t n);
// 20 x log10(max(x, 10^-15)) in place.
void amplitudeToDecibels(float* d, std::uint32_t n);

} // namespace peers
