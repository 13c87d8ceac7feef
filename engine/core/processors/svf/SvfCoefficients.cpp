/*
 * Turns cutoff, resonance and gain into the filter's coefficient buffers. computeCoefficients()
 * checks whether the inputs that the recipe reads are all constant, then runs one shared template,
 * runRecipe(), either on single floats or on whole buffers. The scalar results are written back as
 * constant buffers. Both paths must follow the same sequence of operations, or a filter would
 * change slightly when an input starts or stops moving.
 */
#include "engine/core/processors/svf/SvfCoefficients.h"

#include "engine/core/dsp/AudiobufferOperations.h"

#include "signal/vecmath/VectorMath.h"

#include <algorithm>
#include <iterator>
#include <xmmintrin.h>

namespace engine::svf {

namespace ops = AudiobufferOperations;

// All five are allocated whatever the recipe, so a processor can change recipes without
// allocating.
CoefficientBuffers::CoefficientBuffers(std::int32_t frames)
    : g(AudioBuffer::allocate(frames, 1)), k(AudioBuffer::allocate(frames, 1)),
      a(AudioBuffer::allocate(frames, 1)), bellMix(AudioBuffer::allocate(frames, 1)),
      limitScale(AudioBuffer::allocate(frames, 1))
{
}

// The product stays in double and is rounded once at the end. At 44100 Hz with 2 steps the scale
// is about 3.562e-5, so a 1000 Hz cutoff becomes a tangent argument of about 0.0356.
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

// For one step the limit lies just below pi / 2, about 1.5708, where the tangent would run to
// infinity; g therefore stays near 64 at most. Step counts outside 1 to 4 use the nearest table
// entry, which keeps the index in range.
float tuningClamp(std::int32_t steps) noexcept
{
    // 1.5550884 / steps each; for 3 one unit in the last place above 0.495 x pi / 3.
    static constexpr float clamps[4] = {1.5550884f, 0.7775442f, 0.5183628f, 0.3887721f};
    return clamps[std::clamp(steps, 1, 4) - 1];
}

namespace {

// The recipes are written once, over a set of operations: BufferOps works on whole buffers
// (AudiobufferOperations), ScalarOps on one value, for slices whose inputs are all constant. Each
// scalar operation is the lane formula of its buffer kernel, so both give the same bits.
struct BufferOps
{
    using Target = AudioBuffer*;
    using Source = const AudioBuffer*;

    void multiplyScalar(Target d, Source s, float x) const { ops::multiplyScalar(d, s, x, frames); }
    void minScalar(Target d, float x) const { ops::minScalarInPlace(d, x, frames); }
    void maxScalar(Target d, float x) const { ops::maxScalarInPlace(d, x, frames); }
    void maxPointOne(Target d, Source s) const { ops::maxPointOne(d, s, frames); }
    void copy(Target d, Source s) const { ops::copy(d, s, frames); }
    void add(Target d, Source x, Source y) const { ops::add(d, x, y, frames); }
    void addScalar(Target d, Source s, float x) const { ops::addScalar(d, s, x, frames); }
    void addScalarInPlace(Target d, float x) const { ops::addScalarInPlace(d, x, frames); }
    void scalarMinus(Target d, float x, Source s) const { ops::scalarMinus(d, x, s, frames); }
    void multiplyInPlace(Target d, Source s) const { ops::multiplyInPlace(d, s, frames); }
    void multiplyScalarInPlace(Target d, float x) const { ops::multiplyScalarInPlace(d, x, frames); }
    void reciprocal(Target d) const { ops::reciprocalInPlace(d, frames); }
    void reciprocalSqrt(Target d) const { ops::reciprocalSqrtInPlace(d, frames); }
    void square(Target d) const { ops::powerInPlace(d, 2, frames); }
    // A constant runs its whole replicated first 8 floats through, and stays constant.
    void tan(Target d) const
    {
        const std::uint32_t count = d->isConstant() ? 1 : frames;
        // At least constantFloats values are processed even when the slice is shorter, so the
        // buffer needs that much room whatever its frame count.
        simdTan32Fast(d->data(), d->data(),
                      std::int32_t(std::max<std::uint32_t>(count, AudioBuffer::constantFloats)));
    }

    // computeCoefficients() fills these members by position, so their order must match the
    // initializer there.
    std::uint32_t frames;
    Target g, k, a, bellMix, limitScale;
    Source cutoff, gain, resonance;
    // Points at the k target or at the resonance input; it is not a copy.
    Source damping = nullptr;
};

struct ScalarOps
{
    using Target = float&;
    using Source = float;

    static void multiplyScalar(Target d, Source s, float x) { d = s * x; }
    // A NaN in d fails the comparison and yields x. The same holds in the two maximum operations,
    // so a NaN gain becomes 1e-6 and a NaN resonance 0.1.
    static void minScalar(Target d, float x) { d = d < x ? d : x; }
    static void maxScalar(Target d, float x) { d = d > x ? d : x; }
    static void maxPointOne(Target d, Source s) { d = s > 0.1f ? s : 0.1f; }
    static void copy(Target d, Source s) { d = s; }
    static void add(Target d, Source x, Source y) { d = x + y; }
    static void addScalar(Target d, Source s, float x) { d = s + x; }
    static void addScalarInPlace(Target d, float x) { d = d + x; }
    static void scalarMinus(Target d, float x, Source s) { d = x - s; }
    static void multiplyInPlace(Target d, Source s) { d = d * s; }
    static void multiplyScalarInPlace(Target d, float x)
    {
        if (x == 1 || x != x) // as the buffer kernel: nothing done for 1 or NaN
            return;
        d = d * x;
    }
    // The estimate instruction is used on purpose: 1 / d would be more accurate but would no
    // longer give the bits of the buffer path.
    static void reciprocal(Target d) { d = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d))); }
    static void reciprocalSqrt(Target d) { d = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(d))); }
    static void square(Target d) { d = d * d; }
    static void tan(Target d)
    {
        // The tangent routine works on an array, so every lane gets the same value and the first
        // result is taken.
        float lanes[AudioBuffer::constantFloats];
        std::fill(std::begin(lanes), std::end(lanes), d);
        simdTan32Fast(lanes, lanes, std::int32_t(AudioBuffer::constantFloats));
        d = lanes[0];
    }

    float g = 0, k = 0, a = 0, bellMix = 0, limitScale = 0;
    float cutoff, gain, resonance;
    float damping = 0;
};

// The recipe's steps; leaves the damping the step gain used in o.damping.
template <class Ops> void runRecipe(Ops& o, Recipe recipe, std::int32_t steps, const CoefficientInputs& in)
{
    // Tuning: g = tan(min(cutoff x s, clamp)).
    o.multiplyScalar(o.g, o.cutoff, tuningScale(in.rateReciprocal, steps));
    // The limit has to come before the tangent, which is steep close to pi / 2 and changes sign
    // beyond it.
    o.minScalar(o.g, tuningClamp(steps));
    o.tan(o.g);
    if (recipe == Recipe::shelf) {
        // A shelf has a fixed damping of 1, so g + 1 takes the place of g + k and o.damping is
        // left unset.
        o.addScalar(o.a, o.g, 1.0f);
    } else {
        const bool bellRecipe = recipe == Recipe::bell || recipe == Recipe::limitedBell;
        if (bellRecipe) {
            // k = 1 / sqrt(max(Q, 0.1)^2 x gain), the floored gain left in bellMix for the mix.
            o.copy(o.bellMix, o.gain);
            // A floor above zero keeps the product under the square root positive. With Q = 2 and
            // gain 4, k becomes 1 / sqrt(4 x 4) = 0.25.
            o.maxScalar(o.bellMix, 1e-6f);
            o.maxPointOne(o.k, o.resonance);
            o.square(o.k);
            o.multiplyInPlace(o.k, o.bellMix);
            o.reciprocalSqrt(o.k);
            // On buffers this stores a pointer, on scalars a value, so k must be finished here and
            // not be changed later, or the two paths would differ.
            o.damping = o.k;
        } else if (in.resonanceMode == ResonanceMode::q) {
            o.maxPointOne(o.k, o.resonance);
            o.reciprocal(o.k);
            o.damping = o.k;
        } else {
            // In this mode k is not written. The damping is the caller's own input and is only
            // read from here on.
            o.damping = o.resonance;
        }
        o.add(o.a, o.g, o.damping);
    }
    // a = g / (1 + g x (g + k)), a holding g + k.
    o.multiplyInPlace(o.a, o.g);
    o.addScalarInPlace(o.a, 1.0f);
    o.reciprocal(o.a);
    o.multiplyInPlace(o.a, o.g);
    if (recipe == Recipe::bell || recipe == Recipe::limitedBell) {
        // The gain could not be lowered by 1 earlier, because k is computed from it. Gain 4 with k
        // = 0.25 gives 3 x 0.25 = 0.75.
        o.addScalarInPlace(o.bellMix, -1.0f);
        o.multiplyInPlace(o.bellMix, o.damping);
    }
    if (recipe == Recipe::limited || recipe == Recipe::limitedBell) {
        o.scalarMinus(o.limitScale, 1.0f, o.damping);
        // Damping above 0.9 would make the factor too small or negative: 1.5 gives -0.5, which is
        // raised to 0.1.
        o.maxScalar(o.limitScale, 0.1f);
        o.multiplyScalarInPlace(o.limitScale, in.reciprocalClipGain * 0.1f);
        o.multiplyInPlace(o.limitScale, o.g);
    }
}

// Only the first constantFloats floats are written and the stride becomes 0; what lies behind them
// is left over from earlier slices and must not be read.
void setConstant(AudioBuffer* b, float value)
{
    std::fill(b->data(), b->data() + AudioBuffer::constantFloats, value);
    b->stride = 0;
}

} // namespace

const AudioBuffer* computeCoefficients(Recipe recipe, std::int32_t steps, const CoefficientInputs& in,
                                       const CoefficientTargets& out) noexcept
{
    const bool bellRecipe = recipe == Recipe::bell || recipe == Recipe::limitedBell;
    // Only inputs that the recipe reads are asked, and the short-circuit keeps the others from
    // being dereferenced. One varying input sends the whole recipe down the buffer path.
    const bool constant = in.cutoff->isConstant() &&
                          (recipe == Recipe::shelf || in.resonance->isConstant()) &&
                          (!bellRecipe || in.gain->isConstant());
    // Must agree with the branches of runRecipe() that write o.k: bells do so in either resonance
    // mode, the plain and limited recipes only in Q mode.
    const bool ownDamping = recipe != Recipe::shelf && (bellRecipe || in.resonanceMode == ResonanceMode::q);
    if (constant) {
        ScalarOps o;
        o.cutoff = in.cutoff->data()[0];
        o.gain = bellRecipe ? in.gain->data()[0] : 0.0f;
        o.resonance = recipe == Recipe::shelf ? 0.0f : in.resonance->data()[0];
        runRecipe(o, recipe, steps, in);
        setConstant(out.g, o.g);
        setConstant(out.a, o.a);
        // Targets that the recipe does not compute keep their old contents, so the caller may read
        // only those belonging to its recipe.
        if (ownDamping)
            setConstant(out.k, o.k);
        if (bellRecipe)
            setConstant(out.bellMix, o.bellMix);
        if (recipe == Recipe::limited || recipe == Recipe::limitedBell)
            setConstant(out.limitScale, o.limitScale);
    } else {
        BufferOps o{in.frames,      out.g,     out.k,   out.a,       out.bellMix,
                    out.limitScale, in.cutoff, in.gain, in.resonance};
        runRecipe(o, recipe, steps, in);
    }
    if (recipe == Recipe::shelf)
        return nullptr;
    // In R2 mode the caller gets its own resonance buffer back, which therefore has to stay valid
    // and unchanged while the frame loop reads it.
    return ownDamping ? out.k : in.resonance;
}

} // namespace engine::svf
