#pragma once
// The peers of the atom benchmarks: the plain loops an atom's work comes down to, compiled at -O3
// for the build's baseline instruction set (PlainLoops.cpp). `floats` is channels x frames; a
// constant second operand is one frame of `channels` values.

#include <cstdint>

namespace peers {

void add(float* o, const float* a, const float* b, std::int32_t floats);
void addConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames);
void multiply(float* o, const float* a, const float* b, std::int32_t floats);
void multiplyConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames);
void divide(float* o, const float* a, const float* b, std::int32_t floats);
void divideConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames);

} // namespace peers
