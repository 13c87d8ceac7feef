/*
 * Filters a block sample by sample, working on local copies of the caller's state so consecutive
 * calls continue one signal.
 */
#include "PlainBiquad4.h"

namespace peers {

void biquadQuad(float* out, const float* in, const float* coefficients, float* state, std::int32_t frames)
{
    const float a1 = coefficients[0], a2 = coefficients[1], b0 = coefficients[2], b1 = coefficients[3],
                b2 = coefficients[4];
    float s1[4], s2[4];
    for (int c = 0; c < 4; ++c) {
        s1[c] = state[2 * c];
        s2[c] = state[2 * c + 1];
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 4; ++c) {
            const float x = in[4 * i + c];
            const float y = b0 * x + s1[c];
            // Needs the previous frame's s2, so it must run before the next line overwrites it.
            s1[c] = b1 * x - a1 * y + s2[c];
            s2[c] = b2 * x - a2 * y;
            out[4 * i + c] = y;
        }
    }
    // With zero frames this writes back the values just loaded.
    for (int c = 0; c < 4; ++c) {
        state[2 * c] = s1[c];
        state[2 * c + 1] = s2[c];
    }
}

} // namespace peers
