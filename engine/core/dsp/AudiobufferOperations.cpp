/*
 * Dispatches buffer arithmetic to the set of bodies that fits the processor level, and runs the
 * transcendental functions through the vector library. Most entries are forwarders stamped out by
 * macros: each fetches the table for the current level and calls the member of its own name with
 * its arguments unchanged. The two power functions check the exponent before they forward. The
 * functions from exp to tanh bypass the table and share one helper, which sizes the library call
 * and then marks the output as constant or signal. The decibel conversion chains both routes in
 * place on one buffer.
 */
#include "engine/core/dsp/AudiobufferOperations.h"

#include "engine/core/dsp/KernelTable.h"

#include "base/core/Assertion.h"
#include "signal/dispatch/SimdDispatch.h"
#include "signal/vecmath/VectorMath.h"

#include <cmath>

namespace engine {

namespace dsp {

// Maps a level to its table by plain indexing. The level is not checked, so the caller must pass a
// value from 0 up to, but not including, simd::levelCount.
const KernelTable& kernelTable(int level) noexcept
{
    // Position is the level: 0 to 4 share the level0 bodies and 5 has its own, so level 3 yields
    // level0::kernels. A new set of bodies takes effect by replacing the entry of its level. If
    // levelCount grows past the entries listed, the remaining ones become null, so extend both
    // together.
    static constexpr const KernelTable* tables[simd::levelCount] = {
        &level0::kernels, &level0::kernels, &level0::kernels,
        &level0::kernels, &level0::kernels, &level5::kernels,
    };
    return *tables[level];
}

} // namespace dsp

namespace AudiobufferOperations {

namespace {

// The bodies of the level the vector library chose at start.
const dsp::KernelTable& active() noexcept
{
    // The level is read again on each call and no copy is held here, so simdLevel must be a valid
    // table index whenever an operation runs.
    return dsp::kernelTable(simdLevel);
}

using VectorFunction = std::int32_t(const float* src, float* dst, std::int32_t len);

// One call of the vector library over the buffer's floats: a constant input's whole replicated
// first 8 floats (at least 8 elements), a signal's channels x frames. The library's status is not
// looked at: special elements get their IEEE results all the same.
void throughVectorMath(VectorFunction* function, AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)
{
    // Widened to 64 bits before multiplying, so a large channels x frames cannot wrap around. A
    // constant counts as one frame: stereo gives 2, while a stereo signal of 480 frames gives 960.
    const std::uint64_t count = std::uint64_t(s->channels) * (s->isConstant() ? 1 : frames);
    // Short runs are raised to the minimum: a constant stereo input goes from 2 to 8, and so does
    // a mono signal of 3 frames, whose 5 extra results land in floats that carry no meaning. Zero
    // frames still process 8 floats. The library takes a signed 32-bit length, so channels x
    // frames has to fit in one.
    const auto length =
        std::int32_t(count < AudioBuffer::constantFloats ? AudioBuffer::constantFloats : count);
    // Source and destination may be the same array; amplitudeToDecibels relies on that.
    function(s->data(), out->data(), length);
    // The form is set after the library call, and s is tested before out changes, which matters
    // when both are the same buffer. The length came from the channels of s but the stride comes
    // from those of out, so the caller must have given out the same channel count.
    if (s->isConstant())
        out->makeConstant();
    else
        out->stride = out->channels;
}

} // namespace

// The public entries forward to the active level's body, each with its parameter list.
#define ENGINE_DSP_FORWARD(result, name, params, args)                                                       \
    result name params                                                                                       \
    {                                                                                                        \
        return active().name args;                                                                           \
    }
// The name serves as both the public function and the table member, so the two must match.
// Parameter and argument lists are passed in their own parentheses, which keeps their commas from
// splitting them into several macro arguments. The parameter types must agree with the header: a
// differing list would define a separate overload and leave the declared function without a body.
#define TWO_INPUTS(name)                                                                                     \
    ENGINE_DSP_FORWARD(                                                                                      \
        void, name, (AudioBuffer * out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames),   \
        (out, a, b, frames))
#define IN_PLACE_WITH(name)                                                                                  \
    ENGINE_DSP_FORWARD(void, name, (AudioBuffer * d, const AudioBuffer* s, std::uint32_t frames),            \
                       (d, s, frames))
#define IN_PLACE_SCALAR(name)                                                                                \
    ENGINE_DSP_FORWARD(void, name, (AudioBuffer * d, float x, std::uint32_t frames), (d, x, frames))
#define IN_PLACE(name) ENGINE_DSP_FORWARD(void, name, (AudioBuffer * d, std::uint32_t frames), (d, frames))
#define ONE_INPUT_SCALAR(name)                                                                               \
    ENGINE_DSP_FORWARD(void, name, (AudioBuffer * out, const AudioBuffer* s, float x, std::uint32_t frames), \
                       (out, s, x, frames))
#define ONE_INPUT(name)                                                                                      \
    ENGINE_DSP_FORWARD(void, name, (AudioBuffer * out, const AudioBuffer* s, std::uint32_t frames),          \
                       (out, s, frames))

// These expansions are complete function definitions, hence no semicolons. Operations whose
// parameters fit none of the short macros spell out their lists through ENGINE_DSP_FORWARD.
TWO_INPUTS(addMono)
TWO_INPUTS(addStereo)
TWO_INPUTS(addStereoMono)
TWO_INPUTS(multiplyMono)
TWO_INPUTS(multiplyStereo)
TWO_INPUTS(multiplyStereoMono)
TWO_INPUTS(subtractMono)
TWO_INPUTS(subtractStereo)
TWO_INPUTS(subtractStereoMono)
TWO_INPUTS(minMono)
TWO_INPUTS(minStereo)
TWO_INPUTS(minStereoMono)
TWO_INPUTS(maxMono)
TWO_INPUTS(maxStereo)
TWO_INPUTS(maxStereoMono)
TWO_INPUTS(andMono)
TWO_INPUTS(andStereo)
TWO_INPUTS(andStereoMono)
TWO_INPUTS(orMono)
TWO_INPUTS(orStereo)
TWO_INPUTS(orStereoMono)
TWO_INPUTS(xorMono)
TWO_INPUTS(xorStereo)
TWO_INPUTS(xorStereoMono)
TWO_INPUTS(add)
TWO_INPUTS(multiply)
TWO_INPUTS(subtract)
TWO_INPUTS(min)
TWO_INPUTS(bitwiseAnd)
TWO_INPUTS(bitwiseOr)
TWO_INPUTS(bitwiseXor)
ENGINE_DSP_FORWARD(void, multiplyAdd,
                   (AudioBuffer * out, const AudioBuffer* a, const AudioBuffer* b, const AudioBuffer* c,
                    std::uint32_t frames),
                   (out, a, b, c, frames))
ENGINE_DSP_FORWARD(void, multiplyScalarAdd,
                   (AudioBuffer * out, const AudioBuffer* a, float x, const AudioBuffer* b,
                    std::uint32_t frames),
                   (out, a, x, b, frames))
TWO_INPUTS(sumTimesTwo)
TWO_INPUTS(max)
ENGINE_DSP_FORWARD(void, select,
                   (AudioBuffer * out, const AudioBuffer* a, const AudioBuffer* b, const AudioBuffer* m,
                    std::uint32_t frames),
                   (out, a, b, m, frames))
TWO_INPUTS(equal)
TWO_INPUTS(greaterThan)
TWO_INPUTS(lessThan)
TWO_INPUTS(greaterThanOrEqual)
TWO_INPUTS(lessThanOrEqual)
TWO_INPUTS(notEqual)
TWO_INPUTS(notGreaterThan)
TWO_INPUTS(notLessThan)
TWO_INPUTS(notGreaterThanOrEqual)
TWO_INPUTS(notLessThanOrEqual)
IN_PLACE_WITH(addInPlace)
IN_PLACE_WITH(multiplyInPlace)
ENGINE_DSP_FORWARD(void, multiplyAddInPlace,
                   (AudioBuffer * d, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames),
                   (d, a, b, frames))
ENGINE_DSP_FORWARD(void, addScaled, (AudioBuffer * d, const AudioBuffer* s, float x, std::uint32_t frames),
                   (d, s, x, frames))
IN_PLACE_WITH(minInPlace)
IN_PLACE_WITH(addMonoInPlace)
IN_PLACE_WITH(subtractMonoInPlace)
IN_PLACE_SCALAR(addScalarInPlace)
IN_PLACE_SCALAR(multiplyScalarInPlace)
ENGINE_DSP_FORWARD(void, multiplyAddScalarInPlace, (AudioBuffer * d, float a, float b, std::uint32_t frames),
                   (d, a, b, frames))
IN_PLACE_SCALAR(minScalarInPlace)
IN_PLACE_SCALAR(maxScalarInPlace)
ENGINE_DSP_FORWARD(void, clampInPlace, (AudioBuffer * d, float lo, float hi, std::uint32_t frames),
                   (d, lo, hi, frames))
IN_PLACE(oneMinusInPlace)
IN_PLACE(reciprocalInPlace)
IN_PLACE(reciprocalSqrtInPlace)

void powerInPlace(AudioBuffer* d, std::int32_t n, std::uint32_t frames)
{
    // Checked ahead of the dispatch, so the bodies receive only 2 or 3 from here. An exponent of 4
    // is refused, although power accepts it.
    if (n != 2 && n != 3) {
        BASE_ASSERT_FAILED(base::core::String("Not implemented"));
        // Needed in case the assertion call returns: without it the refused exponent would reach
        // the table.
        return;
    }
    active().powerInPlace(d, n, frames);
}

IN_PLACE(round)
ONE_INPUT_SCALAR(addScalar)
ONE_INPUT_SCALAR(subtractScalar)
ENGINE_DSP_FORWARD(void, scalarMinus,
                   (AudioBuffer * out, float x, const AudioBuffer* s, std::uint32_t frames),
                   (out, x, s, frames))
ONE_INPUT_SCALAR(multiplyScalar)
ENGINE_DSP_FORWARD(void, multiplyAddScalar,
                   (AudioBuffer * out, const AudioBuffer* s, float a, float b, std::uint32_t frames),
                   (out, s, a, b, frames))
ONE_INPUT(reciprocal)

void power(AudioBuffer* out, const AudioBuffer* s, std::int32_t n, std::uint32_t frames)
{
    // Accepts 2, 3 and 4. Exponents 0 and 1 are refused too, so a caller with a variable exponent
    // must handle those itself.
    if (n < 2 || n > 4) {
        BASE_ASSERT_FAILED(base::core::String("Not implemented"));
        // On refusal out keeps its earlier samples and stride, so it must not be read as a result.
        return;
    }
    active().power(out, s, n, frames);
}

ONE_INPUT(maxPointOne)
ONE_INPUT_SCALAR(andScalar)
ONE_INPUT(logicalNot)
ENGINE_DSP_FORWARD(void, copy, (AudioBuffer * destination, const AudioBuffer* source, std::uint32_t frames),
                   (destination, source, frames))
ENGINE_DSP_FORWARD(void, multiplyStereoByMono,
                   (AudioBuffer * out, const AudioBuffer* stereo, const AudioBuffer* mono,
                    std::uint32_t frames),
                   (out, stereo, mono, frames))
ENGINE_DSP_FORWARD(void, multiplyAddStereoByMonoInPlace,
                   (AudioBuffer * d, const AudioBuffer* stereo, const AudioBuffer* mono,
                    std::uint32_t frames),
                   (d, stereo, mono, frames))
ENGINE_DSP_FORWARD(void, stereoToMono, (AudioBuffer * out, const AudioBuffer* stereo, std::uint32_t frames),
                   (out, stereo, frames))
ENGINE_DSP_FORWARD(void, monoToStereo, (AudioBuffer * out, const AudioBuffer* mono, std::uint32_t frames),
                   (out, mono, frames))
ENGINE_DSP_FORWARD(void, fillRamp, (AudioBuffer * out, float start, float step, std::uint32_t frames),
                   (out, start, step, frames))
ENGINE_DSP_FORWARD(void, copyToInterleaved,
                   (const AudioBuffer* buffer, float* device, std::uint32_t frames,
                    std::uint32_t deviceChannels, const std::int32_t* channelMap),
                   (buffer, device, frames, deviceChannels, channelMap))
ENGINE_DSP_FORWARD(void, copyToInt16Interleaved,
                   (const AudioBuffer* buffer, std::int16_t* device, std::uint32_t frames,
                    std::uint32_t deviceChannels, const std::int32_t* channelMap),
                   (buffer, device, frames, deviceChannels, channelMap))
ENGINE_DSP_FORWARD(void, copyToInt24Interleaved,
                   (const AudioBuffer* buffer, std::uint8_t* device, std::uint32_t frames,
                    std::uint32_t deviceChannels, const std::int32_t* channelMap),
                   (buffer, device, frames, deviceChannels, channelMap))
ENGINE_DSP_FORWARD(void, copyToInt32Interleaved,
                   (const AudioBuffer* buffer, std::int32_t* device, std::uint32_t frames,
                    std::uint32_t deviceChannels, const std::int32_t* channelMap),
                   (buffer, device, frames, deviceChannels, channelMap))
ENGINE_DSP_FORWARD(float, interleaveWithPeak,
                   (AudioBuffer * stereo, const float* const* arrays, std::uint32_t frames),
                   (stereo, arrays, frames))
ENGINE_DSP_FORWARD(void, deinterleave,
                   (const AudioBuffer* buffer, float* const* arrays, std::uint32_t frames),
                   (buffer, arrays, frames))

#undef TWO_INPUTS
#undef IN_PLACE_WITH
#undef IN_PLACE_SCALAR
#undef IN_PLACE
#undef ONE_INPUT_SCALAR
#undef ONE_INPUT
#undef ENGINE_DSP_FORWARD

std::uint64_t byteSize(std::uint32_t frames, std::uint32_t channels)
{
    // Delegates to the record type, so the size rule lives in one place and does not depend on the
    // processor level.
    return AudioBuffer::byteSize(frames, channels);
}

// Large inputs overflow to infinity: 100 is already too much, since e^100 exceeds the float range.
void exp(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)
{
    throughVectorMath(simdExp32, out, s, frames);
}

// No floor is applied: 0 gives minus infinity and a negative element gives NaN.
void ln(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)
{
    throughVectorMath(simdLn32, out, s, frames);
}

// Unfloored like ln, so 0 gives minus infinity; amplitudeToDecibels is the variant that bounds its
// input first.
void log10(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)
{
    throughVectorMath(simdLog10_32, out, s, frames);
}

// An infinite element has no sine and gives NaN.
void sin(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)
{
    throughVectorMath(simdSin32, out, s, frames);
}

// Results stay within -1..1, with the infinities mapping to the ends.
void tanh(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)
{
    throughVectorMath(simdTanh32, out, s, frames);
}

// Three in-place steps whose order matters: floor, logarithm, scale. An amplitude of 0.1 becomes
// -1 and then -20; 0 is raised to 10^-15, becomes -15 and then -300. Negative samples are floored
// as well, so -0.5 also gives -300: the input is expected to hold magnitudes, not a raw waveform.
// A constant buffer stays constant through all three steps.
void amplitudeToDecibels(AudioBuffer* d, std::uint32_t frames)
{
    // Computed once and kept for later calls. The value is well inside the normal float range, so
    // the conversion from double does not turn it into zero.
    static const float floor = float(std::pow(10.0, -15.0));
    // Has to come before the logarithm, which would otherwise turn zeros into minus infinity and
    // let NaNs through.
    maxScalarInPlace(d, floor, frames);
    throughVectorMath(simdLog10_32, d, d, frames);
    multiplyScalarInPlace(d, 20.0f, frames);
}

} // namespace AudiobufferOperations

} // namespace engine
