#pragma once

#include <cstdint>

namespace peers {

// A stereo biquad in double precision (transposed direct form II) on interleaved floats: the loop
// the IIR processor's steady state comes down to. state holds s1, s2 of the left, then the right.
void biquadStereo(float* out, const float* in, const double* coefficients, double* state,
                  std::int32_t frames);

} // namespace peers
