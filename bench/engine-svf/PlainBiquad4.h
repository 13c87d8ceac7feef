#pragma once

#include <cstdint>

namespace peers {

// A biquad in transposed direct form II over four interleaved channels in float, the same
// coefficients for all: the plain loop a four-channel filter is held against.
// coefficients: a1, a2, b0, b1, b2; state: two floats per channel.
void biquadQuad(float* out, const float* in, const float* coefficients, float* state, std::int32_t frames);

} // namespace peers
