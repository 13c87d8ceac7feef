#include "engine/core/processors/svf/SvfCoefficients.h"

#include "engine/core/dsp/AudiobufferOperations.h"

#include "signal/vecmath/VectorMath.h"

#include <algorithm>

namespace engine::svf {

namespace ops = AudiobufferOperations;

CoefficientBuffers::CoefficientBuffers(std::int32_t frames)
    : g(AudioBuffer::allocate(frames, 1)), k(AudioBuffer::allocate(frames, 1)),
      a(AudioBuffer::allocate(frames, 1)), bellMix(AudioBuffer::allocate(frames, 1)),
      limitScale(AudioBuffer::allocate(frames, 1))
{
}

float tuningScale(double rateReciprocal, std::int32_t steps) noexcept
{
    constexpr double pi = 3.141592653589793;
    switch (steps) {
    case 2:
        return float(rateReciprocal * 0.5 * pi);
    case 3:
        return float(rateReciprocal * 0.3333333333333333 * pi);
    case 4:
        return float(rateReciprocal * 0.25 * pi);
    default:
        return float(rateReciprocal * pi);
    }
}

float tuningClamp(std::int32_t steps) noexcept
{
    // 1.5550884 / steps each; for 3 one unit in the last place above 0.495 x pi / 3.
    static constexpr float clamps[4] = {1.5550884f, 0.7775442f, 0.5183628f, 0.3887721f};
    return clamps[std::clamp(steps, 1, 4) - 1];
}

namespace {

void tuning(std::int32_t steps, const CoefficientInputs& in, AudioBuffer* g)
{
    ops::multiplyScalar(g, in.cutoff, tuningScale(in.rateReciprocal, steps), in.frames);
    ops::minScalarInPlace(g, tuningClamp(steps), in.frames);
    // A constant runs its whole replicated first 8 floats through, and stays constant.
    const std::uint32_t count = g->isConstant() ? 1 : in.frames;
    simdTan32Fast(g->data(), g->data(),
                  std::int32_t(std::max<std::uint32_t>(count, AudioBuffer::constantFloats)));
}

const AudioBuffer* damping(const CoefficientInputs& in, AudioBuffer* k)
{
    if (in.resonanceMode != ResonanceMode::q)
        return in.resonance;
    ops::maxPointOne(k, in.resonance, in.frames);
    ops::reciprocalInPlace(k, in.frames);
    return k;
}

// k = 1 / sqrt(max(Q, 0.1)^2 x gain), the floored gain left in `gain` for the mix.
void bellDamping(const CoefficientInputs& in, AudioBuffer* k, AudioBuffer* gain)
{
    ops::copy(gain, in.gain, in.frames);
    ops::maxScalarInPlace(gain, 1e-6f, in.frames);
    ops::maxPointOne(k, in.resonance, in.frames);
    ops::powerInPlace(k, 2, in.frames);
    ops::multiplyInPlace(k, gain, in.frames);
    ops::reciprocalSqrtInPlace(k, in.frames);
}

// a = g / (1 + g x a), a holding g + k on entry.
void stepGain(const CoefficientInputs& in, AudioBuffer* a, const AudioBuffer* g)
{
    ops::multiplyInPlace(a, g, in.frames);
    ops::addScalarInPlace(a, 1.0f, in.frames);
    ops::reciprocalInPlace(a, in.frames);
    ops::multiplyInPlace(a, g, in.frames);
}

void limitScaleStep(const CoefficientInputs& in, AudioBuffer* limitScale, const AudioBuffer* k,
                    const AudioBuffer* g)
{
    ops::scalarMinus(limitScale, 1.0f, k, in.frames);
    ops::maxScalarInPlace(limitScale, 0.1f, in.frames);
    ops::multiplyScalarInPlace(limitScale, in.reciprocalClipGain * 0.1f, in.frames);
    ops::multiplyInPlace(limitScale, g, in.frames);
}

} // namespace

const AudioBuffer* computeCoefficients(Recipe recipe, std::int32_t steps, const CoefficientInputs& in,
                                       const CoefficientTargets& out) noexcept
{
    tuning(steps, in, out.g);
    if (recipe == Recipe::shelf) {
        ops::addScalar(out.a, out.g, 1.0f, in.frames);
        stepGain(in, out.a, out.g);
        return nullptr;
    }
    const bool bellRecipe = recipe == Recipe::bell || recipe == Recipe::limitedBell;
    const AudioBuffer* k = out.k;
    if (bellRecipe)
        bellDamping(in, out.k, out.bellMix);
    else
        k = damping(in, out.k);
    ops::add(out.a, out.g, k, in.frames);
    stepGain(in, out.a, out.g);
    if (bellRecipe) {
        ops::addScalarInPlace(out.bellMix, -1.0f, in.frames);
        ops::multiplyInPlace(out.bellMix, k, in.frames);
    }
    if (recipe == Recipe::limited || recipe == Recipe::limitedBell)
        limitScaleStep(in, out.limitScale, k, out.g);
    return k;
}

} // namespace engine::svf
