#pragma once
// The state-variable filter's coefficient routines: once per slice, the cutoff, resonance and gain
// inputs become per-frame coefficient buffers through whole-buffer operations
// (AudiobufferOperations), which the frame loops then read. Constant inputs give constant
// coefficients, computed once.
//
//   g          tan(min(cutoff x pi / (steps x rate), clamp)): the integrator gain, the effective
//              cutoff held at 0.495 x the rate whatever the steps
//   k          damping: Q mode 1 / max(Q, 0.1); R2 mode the resonance input itself; bell
//              1 / (max(Q, 0.1) x sqrt(gain)); the cascade's loops take its square root
//   a          g / (1 + g (g + k)), shelves g / (1 + g (g + 1))
//   bellMix    (gain - 1) x k
//   limitScale max(1 - k, 0.1) x 0.1 / clip gain x g
//
// Arithmetic is float, element by element, with the processor's reciprocal and reciprocal-square-
// root estimates and the vector library's fast tangent (simdTan32Fast). A bell gain is floored at
// 1e-6 (a gain of zero or below would make every coefficient infinite or NaN).
//
// Reentrant: it reads its inputs and writes the caller's buffers, on the thread that runs the
// processor; it allocates nothing.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/processors/svf/SvfKernels.h"

#include <cstdint>

namespace engine::svf {

struct CoefficientInputs
{
    const AudioBuffer* cutoff;    // Hz
    const AudioBuffer* gain;      // linear; bell recipes only
    const AudioBuffer* resonance; // Q, or the damping in R2 mode; not read by the shelf recipe
    std::int32_t resonanceMode;   // plain and limited recipes only
    float reciprocalClipGain;     // limited recipes only
    double rateReciprocal;        // 1 / sample rate of the processor
    std::uint32_t frames;
};

// One-channel buffers with room for the slice; the routine sets their strides.
struct CoefficientTargets
{
    AudioBuffer* g;
    AudioBuffer* k;
    AudioBuffer* a;
    AudioBuffer* bellMix;
    AudioBuffer* limitScale;
};

// A processor's set of coefficient buffers, allocated with it (model thread).
struct CoefficientBuffers
{
    explicit CoefficientBuffers(std::int32_t frames);
    CoefficientTargets targets() const noexcept
    {
        return {g.get(), k.get(), a.get(), bellMix.get(), limitScale.get()};
    }
    AudioBuffer::Ptr g, k, a, bellMix, limitScale;
};

// The cutoff's scale pi / (steps x rate), multiplied in double in that order and rounded to float.
float tuningScale(double rateReciprocal, std::int32_t steps) noexcept;
// The highest tangent argument for `steps` (1 to 4): the float nearest 0.495 x pi / steps.
float tuningClamp(std::int32_t steps) noexcept;

// Fills the recipe's buffers for `steps` filter steps per frame. Returns the buffer to read the
// damping from: the k target, or in R2 mode (plain and limited recipes) the resonance input
// itself; null for the shelf recipe, whose damping is 1.
const AudioBuffer* computeCoefficients(Recipe recipe, std::int32_t steps, const CoefficientInputs& inputs,
                                       const CoefficientTargets& targets) noexcept;

} // namespace engine::svf
