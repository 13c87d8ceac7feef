/*
 * Runs the smoothers one after another, each over the whole slice in a local value that is stored
 * back at the end, so the next call carries on.
 */
#include "PlainSmoother.h"

#include <algorithm>
#include <cmath>

namespace peers {

void smooth(Smoother* smoothers, std::int32_t count, float* out, std::int32_t frames)
{
    for (std::int32_t s = 0; s < count; ++s) {
        Smoother& p = smoothers[s];
        float current = p.current;
        for (std::int32_t i = 0; i < frames; ++i) {
            const float d = p.target - current;
            // Multiplying by |d| keeps the sign: d = -0.5 gives -0.25 x coefficient, a step down.
            const float step = p.coefficient * d * std::fabs(d);
            current = std::fabs(step) > p.maximumStep
                          ? current + step
                          : std::clamp(p.target, current - p.maximumStep, current + p.maximumStep);
            out[s * frames + i] = current;
        }
        p.current = current;
    }
}

} // namespace peers
