/*
 * Filters both channels of an interleaved stream in one pass with shared coefficients and separate
 * memory, which is loaded from state and stored back at the end so the next call continues the
 * stream.
 */
#include "PlainBiquad.h"

namespace peers {

void biquadStereo(float* out, const float* in, const double* coefficients, double* state, std::int32_t frames)
{
    const double a1 = coefficients[0], a2 = coefficients[1], b0 = coefficients[2], b1 = coefficients[3],
                 b2 = coefficients[4];
    double l1 = state[0], l2 = state[1], r1 = state[2], r2 = state[3];
    for (std::int32_t i = 0; i < frames; ++i) {
        const double xl = in[2 * i], xr = in[2 * i + 1];
        const double yl = b0 * xl + l1, yr = b0 * xr + r1;
        // Takes l2 from the previous frame, so it must come before l2's own update; the right
        // channel follows the same order.
        l1 = b1 * xl - a1 * yl + l2;
        l2 = b2 * xl - a2 * yl;
        r1 = b1 * xr - a1 * yr + r2;
        r2 = b2 * xr - a2 * yr;
        out[2 * i] = float(yl);
        out[2 * i + 1] = float(yr);
    }
    state[0] = l1;
    state[1] = l2;
    state[2] = r1;
    state[3] = r2;
}

} // namespace peers
