// Every buffer kernel at every processor level this machine runs, against a plain scalar reference,
// over one case table: each kernel x its layouts x every mix of constant and signal operands x
// 0 to 67 frames, with NaNs (of several payloads), infinities, denormals, zeros of both signs and
// ones among the values. Buffers are allocated to the exact capacity their frames need, so that
// AddressSanitizer reports any read or write past a buffer, and every call runs under the
// allocation trap.

#include "engine/core/dsp/AudiobufferOperations.h"

#include "engine/core/dsp/KernelTable.h"
#include "engine/core/dsp/KernelTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"
#include "signal/dispatch/FloatMode.h"
#include "signal/vecmath/VectorMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using dsp::KernelTable;

// Goes through the bit pattern rather than a numeric conversion, so NaNs with a chosen payload can
// be written down exactly. bits(0x3F800000) is 1.0f, while bits(0x7FC00000) is a quiet NaN.
float bits(std::uint32_t pattern)
{
    return std::bit_cast<float>(pattern);
}
std::uint32_t bitsOf(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}
// All bits set reads as a NaN when taken as a float, so a true comparison result never equals
// itself with ==. This is why the comparison kernels in the table use Compare::Bits.
const float trueMask = bits(0xFFFFFFFFu);
float mask(bool b)
{
    return b ? trueMask : 0.0f;
}

// Values the kernels meet: ordinary samples, and the special ones.
const float specials[] = {bits(0x7FC00000),
                          bits(0xFFC00001),
                          bits(0x7FA00000), // NaNs, one signalling
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1e-40f,
                          -3e-39f, // denormals
                          0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          0.5f,
                          2.5f,
                          -3.5f,
                          1e30f,
                          -7e37f};

// One draw in four takes a value from specials, the others are uniform in [-3, 3). With 16
// specials each has a chance of 1 in 64, and the three NaNs together about 1 in 21. Most frames
// therefore stay ordinary while the edge values still turn up often across the case table.
float drawValue(std::mt19937& random)
{
    std::uniform_int_distribution<int> pick(0, 3);
    if (pick(random) == 0) {
        std::uniform_int_distribution<std::size_t> special(0, std::size(specials) - 1);
        return specials[special(random)];
    }
    return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
}

// A buffer as the reference sees it: a constant frame or channels x frames values.
struct Model
{
    std::int32_t channels = 0;
    bool constant = false;
    std::vector<float> values;

    // A constant ignores the frame, so the reference can mix constant and signal operands in one
    // loop. A signal is interleaved: with two channels, frame 3 of channel 1 is values[3 * 2 + 1],
    // the float at index 7.
    float at(std::uint64_t frame, std::int32_t channel) const
    {
        return constant ? values[channel] : values[frame * channels + channel];
    }
};

// A buffer of exactly the capacity `frames` needs, holding `model`; the floats the model does not
// fill carry noise.
AudioBuffer::Ptr makeBuffer(const Model& model, std::uint32_t frames, std::mt19937& random)
{
    AudioBuffer::Ptr b = AudioBuffer::allocate(std::int32_t(frames), model.channels);
    const std::uint64_t capacity = AudioBuffer::floatCapacity(frames, model.channels);
    // The noise covers the whole capacity, including the padding behind the last frame. A kernel
    // that lets padding influence a result then shows up as a mismatch, and whole-vector reads of
    // the padding meet initialised memory.
    for (std::uint64_t i = 0; i < capacity; ++i)
        b->data()[i] = drawValue(random);
    // The model goes over the noise before the form is set below, so that makeConstant finds the
    // frame's values already in place. For a constant, model.values holds one frame, that is, one
    // value per channel.
    for (std::size_t i = 0; i < model.values.size(); ++i)
        b->data()[i] = model.values[i];
    if (model.constant)
        b->makeConstant();
    else
        b->stride = model.channels;
    return b;
}

// A constant has one value per channel whatever the frame count, so it still has values at zero
// frames. A signal of zero frames has an empty vector.
Model drawModel(std::int32_t channels, bool constant, std::uint32_t frames, std::mt19937& random)
{
    Model m{channels, constant, {}};
    m.values.resize(std::size_t(channels) * (constant ? 1 : frames));
    for (float& v : m.values)
        v = drawValue(random);
    return m;
}

// A NaN on either side counts as equal, because both comparisons are then false. Zeros of opposite
// sign are equal too. For example (NaN, 1) and (-0.0, 0.0) give true, (0.5, 1) gives false.
// reference() uses this to decide whether a kernel takes a shortcut.
bool equalOrUnordered(float x, float value)
{
    return !(x < value) && !(x > value);
}

// How a result element is compared with the reference's.
enum class Compare {
    Bits,      // the same bit pattern, NaNs included
    Value,     // the same bits, except that any NaN matches any NaN
    Reciprocal // the processor's approximations: relative error at most 1.5 x 2^-12
};

// The order of the tests matters, as each one removes cases that the later ones would misjudge.
// The argument is the kernel's input value and is looked at only for Compare::Reciprocal; other
// callers may pass anything there.
bool matches(Compare compare, float actual, float expected, float argument)
{
    if (compare == Compare::Bits)
        return bitsOf(actual) == bitsOf(expected);
    // This has to come before the NaN test. The reciprocal square root of -3e-39 is NaN in exact
    // arithmetic, but a processor that takes the input as -0.0 returns minus infinity. Likewise
    // 1e-40 gives 1e20 exactly and infinity when taken as zero. The sign must still follow the
    // argument.
    if (compare == Compare::Reciprocal && std::fpclassify(argument) == FP_SUBNORMAL && std::isinf(actual))
        return std::signbit(actual) == std::signbit(argument); // a denormal may count as zero
    if (std::isnan(expected))
        return std::isnan(actual);
    if (compare == Compare::Value)
        return bitsOf(actual) == bitsOf(expected);
    // A relative tolerance does not work here: infinity minus infinity is NaN, which fails any
    // comparison, and an expected zero would leave a tolerance of zero and lose the sign.
    // Infinities and zeros therefore have to match bit for bit.
    if (std::isinf(expected) || expected == 0.0f)
        return bitsOf(actual) == bitsOf(expected);
    // The special value -7e37 needs this: its reciprocal is about -1.43e-38, below 2^-125 (about
    // 2.35e-38), and may come out as zero. A zero of either sign is accepted.
    if (std::fabs(expected) < 0x1p-125f && actual == 0.0f)
        return true; // a tiny result may flush to zero
    // Computed in double so that the subtraction adds no rounding of its own. The bound is about
    // 3.7e-4 of the expected value; for 0.25 that allows an error of about 9.2e-5.
    return std::fabs(double(actual) - expected) <= 1.5 * std::ldexp(1.0, -12) * std::fabs(double(expected));
}

// Operand layouts of the table's kernels.
enum class Layout {
    Mono,             // output and inputs one channel
    Stereo,           // output and inputs two channels
    StereoMono,       // stereo output; the last input mono, applied to both channels
    Any,              // 1 to 4 channels; inputs like the output
    MonoPerFrame,     // 1 to 4 channels; the input read as one value per frame (one or two channels)
    OneChannelFactor, // 2 to 4 channels; one input has one channel and scales every channel
    MonoToStereo,     // stereo output from a mono input
    AnyFromAny,       // 1 to 4 channels from an input of 1 to 4: output channel j reads input channel
                      // j modulo the input's count
};

using Call = void (*)(const KernelTable&, AudioBuffer* out, const AudioBuffer* const* in, const float* x,
                      std::uint32_t frames);
// One result element from the operands in formula order (the destination first for in-place
// kernels) and the scalars.
using Element = float (*)(const float* v, const float* x);

// One row of the case table. Rows are aggregate-initialised in field order, so a new field belongs
// at the end with a default; the shortcut fields can be left out of rows that have none.
struct Kernel
{
    const char* name;
    Layout layout;
    int inputs;   // buffer inputs after the output
    bool inPlace; // the output is read too (as the formula's first operand)
    int scalars;
    Compare compare;
    Element element;
    Call call;
    // Neutral value whose constant first input (or first scalar) leaves the destination untouched.
    float bufferShortcut = NAN, scalarShortcut = NAN;
    // The flags decide, not the NAN defaults above. equalOrUnordered(x, NAN) is true for every x,
    // so a row tested without its flag would look as if it always took the shortcut.
    bool hasBufferShortcut = false, hasScalarShortcut = false;
    // A constant zero input (a NaN counting as zero) makes the output the constant zero.
    bool zeroShortcut = false;
};

// The second operand is returned when either one is NaN or when both are equal, as the x86 minimum
// instruction does. lesser(NaN, 1) is 1, lesser(1, NaN) is NaN and lesser(-0.0, 0.0) is 0.0.
// std::min answers these cases with its first operand, so it cannot stand in here: the rows
// compare bits.
float lesser(float a, float b)
{
    return a < b ? a : b;
}
// Follows the same rule as lesser: NaN or a tie gives the second operand. greater(NaN, 0) is
// therefore 0, and swapping the operands in a row changes the expected result.
float greater(float a, float b)
{
    return a > b ? a : b;
}
// The operator is a plain function pointer, so the lambdas passed here must not capture anything.
float bitwise(float a, float b, std::uint32_t (*op)(std::uint32_t, std::uint32_t))
{
    return bits(op(bitsOf(a), bitsOf(b)));
}

// Makes a lambda without captures, which converts to Call. The expression uses the parameter names
// t, o, in, x and n, and the casts to void keep rows that need no inputs or scalars free of
// unused-parameter warnings. Commas are fine as long as they sit inside the parentheses of the
// kernel call.
#define CALL(expression)                                                                                     \
    [](const KernelTable& t, AudioBuffer* o, const AudioBuffer* const* in, const float* x,                   \
       std::uint32_t n) { (void)in, (void)x, expression; }
// The counterpart for Element: v holds the operands in formula order, x the scalars. For an
// in-place kernel v[0] is the old destination and v[1] the first buffer input.
#define ELEMENT(expression)                                                                                  \
    [](const float* v, const float* x) -> float { return (void)v, (void)x, expression; }

const Element addElement = ELEMENT(v[0] + v[1]);
const Element subtractElement = ELEMENT(v[0] - v[1]);
const Element multiplyElement = ELEMENT(v[0] * v[1]);
const Element minElement = ELEMENT(lesser(v[0], v[1]));
const Element maxElement = ELEMENT(greater(v[0], v[1]));
const Element andElement =
    ELEMENT(bitwise(v[0], v[1], [](std::uint32_t a, std::uint32_t b) { return a & b; }));
const Element orElement =
    ELEMENT(bitwise(v[0], v[1], [](std::uint32_t a, std::uint32_t b) { return a | b; }));
const Element xorElement =
    ELEMENT(bitwise(v[0], v[1], [](std::uint32_t a, std::uint32_t b) { return a ^ b; }));
// The element is the operand itself. Which input channel it came from is settled in reference(),
// so copy and monoToStereo can share this function.
const Element passElement = ELEMENT(v[0]);
// Done in double so that the reference's own rounding is negligible beside the tolerance of
// Compare::Reciprocal; the rows narrow the result to float.
double exactReciprocal(float x)
{
    return 1.0 / double(x);
}

// Arithmetic rows use Compare::Value because the payload of a resulting NaN may depend on operand
// order; selections, masks and bit operations are exact and use Compare::Bits. Formulas must keep
// the kernel's order of operations, since rounding counts: power 4 is (v * v) * (v * v), not three
// multiplications in a row. The "not" comparisons are separate rows because NaN tells them apart:
// for (NaN, 1) notGreaterThan is true and lessThanOrEqual false. A new row is picked up by the
// case-table test without further changes.
const Kernel kernels[] = {
    {"addMono", Layout::Mono, 2, false, 0, Compare::Value, addElement, CALL(t.addMono(o, in[0], in[1], n))},
    {"addStereo", Layout::Stereo, 2, false, 0, Compare::Value, addElement,
     CALL(t.addStereo(o, in[0], in[1], n))},
    {"addStereoMono", Layout::StereoMono, 2, false, 0, Compare::Value, addElement,
     CALL(t.addStereoMono(o, in[0], in[1], n))},
    {"multiplyMono", Layout::Mono, 2, false, 0, Compare::Value, multiplyElement,
     CALL(t.multiplyMono(o, in[0], in[1], n))},
    {"multiplyStereo", Layout::Stereo, 2, false, 0, Compare::Value, multiplyElement,
     CALL(t.multiplyStereo(o, in[0], in[1], n))},
    {"multiplyStereoMono", Layout::StereoMono, 2, false, 0, Compare::Value, multiplyElement,
     CALL(t.multiplyStereoMono(o, in[0], in[1], n))},
    {"subtractMono", Layout::Mono, 2, false, 0, Compare::Value, subtractElement,
     CALL(t.subtractMono(o, in[0], in[1], n))},
    {"subtractStereo", Layout::Stereo, 2, false, 0, Compare::Value, subtractElement,
     CALL(t.subtractStereo(o, in[0], in[1], n))},
    {"subtractStereoMono", Layout::StereoMono, 2, false, 0, Compare::Value, subtractElement,
     CALL(t.subtractStereoMono(o, in[0], in[1], n))},
    {"minMono", Layout::Mono, 2, false, 0, Compare::Bits, minElement, CALL(t.minMono(o, in[0], in[1], n))},
    {"minStereo", Layout::Stereo, 2, false, 0, Compare::Bits, minElement,
     CALL(t.minStereo(o, in[0], in[1], n))},
    {"minStereoMono", Layout::StereoMono, 2, false, 0, Compare::Bits, minElement,
     CALL(t.minStereoMono(o, in[0], in[1], n))},
    {"maxMono", Layout::Mono, 2, false, 0, Compare::Bits, maxElement, CALL(t.maxMono(o, in[0], in[1], n))},
    {"maxStereo", Layout::Stereo, 2, false, 0, Compare::Bits, maxElement,
     CALL(t.maxStereo(o, in[0], in[1], n))},
    {"maxStereoMono", Layout::StereoMono, 2, false, 0, Compare::Bits, maxElement,
     CALL(t.maxStereoMono(o, in[0], in[1], n))},
    {"andMono", Layout::Mono, 2, false, 0, Compare::Bits, andElement, CALL(t.andMono(o, in[0], in[1], n))},
    {"andStereo", Layout::Stereo, 2, false, 0, Compare::Bits, andElement,
     CALL(t.andStereo(o, in[0], in[1], n))},
    {"andStereoMono", Layout::StereoMono, 2, false, 0, Compare::Bits, andElement,
     CALL(t.andStereoMono(o, in[0], in[1], n))},
    {"orMono", Layout::Mono, 2, false, 0, Compare::Bits, orElement, CALL(t.orMono(o, in[0], in[1], n))},
    {"orStereo", Layout::Stereo, 2, false, 0, Compare::Bits, orElement, CALL(t.orStereo(o, in[0], in[1], n))},
    {"orStereoMono", Layout::StereoMono, 2, false, 0, Compare::Bits, orElement,
     CALL(t.orStereoMono(o, in[0], in[1], n))},
    {"xorMono", Layout::Mono, 2, false, 0, Compare::Bits, xorElement, CALL(t.xorMono(o, in[0], in[1], n))},
    {"xorStereo", Layout::Stereo, 2, false, 0, Compare::Bits, xorElement,
     CALL(t.xorStereo(o, in[0], in[1], n))},
    {"xorStereoMono", Layout::StereoMono, 2, false, 0, Compare::Bits, xorElement,
     CALL(t.xorStereoMono(o, in[0], in[1], n))},

    {"add", Layout::Any, 2, false, 0, Compare::Value, addElement, CALL(t.add(o, in[0], in[1], n))},
    {"multiply", Layout::Any, 2, false, 0, Compare::Value, multiplyElement,
     CALL(t.multiply(o, in[0], in[1], n))},
    {"subtract", Layout::Any, 2, false, 0, Compare::Value, subtractElement,
     CALL(t.subtract(o, in[0], in[1], n))},
    {"min", Layout::Any, 2, false, 0, Compare::Bits, minElement, CALL(t.min(o, in[0], in[1], n))},
    {"bitwiseAnd", Layout::Any, 2, false, 0, Compare::Bits, andElement,
     CALL(t.bitwiseAnd(o, in[0], in[1], n))},
    {"bitwiseOr", Layout::Any, 2, false, 0, Compare::Bits, orElement, CALL(t.bitwiseOr(o, in[0], in[1], n))},
    {"bitwiseXor", Layout::Any, 2, false, 0, Compare::Bits, xorElement,
     CALL(t.bitwiseXor(o, in[0], in[1], n))},
    {"multiply, one-channel factor", Layout::OneChannelFactor, 2, false, 0, Compare::Value, multiplyElement,
     CALL(t.multiply(o, in[0], in[1], n))},
    {"multiplyAdd", Layout::Any, 3, false, 0, Compare::Value, ELEMENT(v[0] * v[1] + v[2]),
     CALL(t.multiplyAdd(o, in[0], in[1], in[2], n))},
    {"multiplyScalarAdd", Layout::Any, 2, false, 1, Compare::Value, ELEMENT(v[0] * x[0] + v[1]),
     CALL(t.multiplyScalarAdd(o, in[0], x[0], in[1], n))},
    {"sumTimesTwo", Layout::Any, 2, false, 0, Compare::Value, ELEMENT((v[0] + v[1]) * 2.0f),
     CALL(t.sumTimesTwo(o, in[0], in[1], n))},
    {"max", Layout::Any, 2, false, 0, Compare::Bits, maxElement, CALL(t.max(o, in[0], in[1], n))},
    {"select", Layout::Any, 3, false, 0, Compare::Bits,
     ELEMENT(bits((bitsOf(v[0]) & ~bitsOf(v[2])) | (bitsOf(v[1]) & bitsOf(v[2])))),
     CALL(t.select(o, in[0], in[1], in[2], n))},
    {"equal", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(v[0] == v[1])),
     CALL(t.equal(o, in[0], in[1], n))},
    {"greaterThan", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(v[0] > v[1])),
     CALL(t.greaterThan(o, in[0], in[1], n))},
    {"lessThan", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(v[0] < v[1])),
     CALL(t.lessThan(o, in[0], in[1], n))},
    {"greaterThanOrEqual", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(v[0] >= v[1])),
     CALL(t.greaterThanOrEqual(o, in[0], in[1], n))},
    {"lessThanOrEqual", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(v[0] <= v[1])),
     CALL(t.lessThanOrEqual(o, in[0], in[1], n))},
    {"notEqual", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(!(v[0] == v[1]))),
     CALL(t.notEqual(o, in[0], in[1], n))},
    {"notGreaterThan", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(!(v[0] > v[1]))),
     CALL(t.notGreaterThan(o, in[0], in[1], n))},
    {"notLessThan", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(!(v[0] < v[1]))),
     CALL(t.notLessThan(o, in[0], in[1], n))},
    {"notGreaterThanOrEqual", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(!(v[0] >= v[1]))),
     CALL(t.notGreaterThanOrEqual(o, in[0], in[1], n))},
    {"notLessThanOrEqual", Layout::Any, 2, false, 0, Compare::Bits, ELEMENT(mask(!(v[0] <= v[1]))),
     CALL(t.notLessThanOrEqual(o, in[0], in[1], n))},

    {"addInPlace", Layout::Any, 1, true, 0, Compare::Value, addElement, CALL(t.addInPlace(o, in[0], n)), 0.0f,
     NAN, true},
    {"multiplyInPlace", Layout::Any, 1, true, 0, Compare::Value, multiplyElement,
     CALL(t.multiplyInPlace(o, in[0], n)), 1.0f, NAN, true},
    {"multiplyInPlace, one-channel factor", Layout::OneChannelFactor, 1, true, 0, Compare::Value,
     multiplyElement, CALL(t.multiplyInPlace(o, in[0], n)), 1.0f, NAN, true},
    {"multiplyAddInPlace", Layout::Any, 2, true, 0, Compare::Value, ELEMENT(v[0] + v[1] * v[2]),
     CALL(t.multiplyAddInPlace(o, in[0], in[1], n))},
    {"addScaled", Layout::Any, 1, true, 1, Compare::Value, ELEMENT(v[0] + v[1] * x[0]),
     CALL(t.addScaled(o, in[0], x[0], n))},
    {"minInPlace", Layout::Any, 1, true, 0, Compare::Bits, minElement, CALL(t.minInPlace(o, in[0], n))},
    {"addMonoInPlace", Layout::MonoPerFrame, 1, true, 0, Compare::Value, addElement,
     CALL(t.addMonoInPlace(o, in[0], n)), 0.0f, NAN, true},
    {"subtractMonoInPlace", Layout::MonoPerFrame, 1, true, 0, Compare::Value, subtractElement,
     CALL(t.subtractMonoInPlace(o, in[0], n)), 0.0f, NAN, true},

    {"addScalarInPlace", Layout::Any, 0, true, 1, Compare::Value, ELEMENT(v[0] + x[0]),
     CALL(t.addScalarInPlace(o, x[0], n)), NAN, 0.0f, false, true},
    {"multiplyScalarInPlace", Layout::Any, 0, true, 1, Compare::Value, ELEMENT(v[0] * x[0]),
     CALL(t.multiplyScalarInPlace(o, x[0], n)), NAN, 1.0f, false, true},
    {"multiplyAddScalarInPlace", Layout::Any, 0, true, 2, Compare::Value, ELEMENT(v[0] * x[0] + x[1]),
     CALL(t.multiplyAddScalarInPlace(o, x[0], x[1], n))},
    {"minScalarInPlace", Layout::Any, 0, true, 1, Compare::Bits, ELEMENT(lesser(v[0], x[0])),
     CALL(t.minScalarInPlace(o, x[0], n))},
    {"maxScalarInPlace", Layout::Any, 0, true, 1, Compare::Bits, ELEMENT(greater(v[0], x[0])),
     CALL(t.maxScalarInPlace(o, x[0], n))},
    {"clampInPlace", Layout::Any, 0, true, 2, Compare::Bits, ELEMENT(lesser(x[1], greater(v[0], x[0]))),
     CALL(t.clampInPlace(o, x[0], x[1], n))},
    {"oneMinusInPlace", Layout::Any, 0, true, 0, Compare::Value, ELEMENT(1.0f - v[0]),
     CALL(t.oneMinusInPlace(o, n))},
    {"reciprocalInPlace", Layout::Any, 0, true, 0, Compare::Reciprocal, ELEMENT(float(exactReciprocal(v[0]))),
     CALL(t.reciprocalInPlace(o, n))},
    {"reciprocalSqrtInPlace", Layout::Any, 0, true, 0, Compare::Reciprocal,
     ELEMENT(float(1.0 / std::sqrt(double(v[0])))), CALL(t.reciprocalSqrtInPlace(o, n))},
    {"powerInPlace 2", Layout::Any, 0, true, 0, Compare::Value, ELEMENT(v[0] * v[0]),
     CALL(t.powerInPlace(o, 2, n))},
    {"powerInPlace 3", Layout::Any, 0, true, 0, Compare::Value, ELEMENT((v[0] * v[0]) * v[0]),
     CALL(t.powerInPlace(o, 3, n))},
    {"round", Layout::Any, 0, true, 0, Compare::Value, ELEMENT(std::nearbyint(v[0])), CALL(t.round(o, n))},

    {"addScalar", Layout::Any, 1, false, 1, Compare::Value, ELEMENT(v[0] + x[0]),
     CALL(t.addScalar(o, in[0], x[0], n))},
    {"subtractScalar", Layout::Any, 1, false, 1, Compare::Value, ELEMENT(v[0] - x[0]),
     CALL(t.subtractScalar(o, in[0], x[0], n))},
    {"scalarMinus", Layout::Any, 1, false, 1, Compare::Value, ELEMENT(x[0] - v[0]),
     CALL(t.scalarMinus(o, x[0], in[0], n))},
    {"multiplyScalar", Layout::Any, 1, false, 1, Compare::Value, ELEMENT(v[0] * x[0]),
     CALL(t.multiplyScalar(o, in[0], x[0], n))},
    {"multiplyAddScalar", Layout::Any, 1, false, 2, Compare::Value, ELEMENT(v[0] * x[0] + x[1]),
     CALL(t.multiplyAddScalar(o, in[0], x[0], x[1], n))},
    {"reciprocal", Layout::Any, 1, false, 0, Compare::Reciprocal, ELEMENT(float(exactReciprocal(v[0]))),
     CALL(t.reciprocal(o, in[0], n))},
    {"power 2", Layout::Any, 1, false, 0, Compare::Value, ELEMENT(v[0] * v[0]),
     CALL(t.power(o, in[0], 2, n))},
    {"power 3", Layout::Any, 1, false, 0, Compare::Value, ELEMENT((v[0] * v[0]) * v[0]),
     CALL(t.power(o, in[0], 3, n))},
    {"power 4", Layout::Any, 1, false, 0, Compare::Value, ELEMENT((v[0] * v[0]) * (v[0] * v[0])),
     CALL(t.power(o, in[0], 4, n))},
    {"maxPointOne", Layout::Any, 1, false, 0, Compare::Bits, ELEMENT(greater(v[0], 0.1f)),
     CALL(t.maxPointOne(o, in[0], n))},
    {"andScalar", Layout::Any, 1, false, 1, Compare::Bits,
     ELEMENT(bitwise(v[0], x[0], [](std::uint32_t a, std::uint32_t b) { return a & b; })),
     CALL(t.andScalar(o, in[0], x[0], n))},
    {"logicalNot", Layout::Any, 1, false, 0, Compare::Bits, ELEMENT(bits(~bitsOf(v[0]))),
     CALL(t.logicalNot(o, in[0], n))},
    {"copy", Layout::AnyFromAny, 1, false, 0, Compare::Bits, passElement, CALL(t.copy(o, in[0], n))},

    {"multiplyStereoByMono", Layout::StereoMono, 2, false, 0, Compare::Value, multiplyElement,
     CALL(t.multiplyStereoByMono(o, in[0], in[1], n)), NAN, NAN, false, false, true},
    {"multiplyAddStereoByMonoInPlace", Layout::StereoMono, 2, true, 0, Compare::Value,
     ELEMENT(v[0] + v[1] * v[2]), CALL(t.multiplyAddStereoByMonoInPlace(o, in[0], in[1], n))},
    {"monoToStereo", Layout::MonoToStereo, 1, false, 0, Compare::Bits, passElement,
     CALL(t.monoToStereo(o, in[0], n))},
};

// The operands of one case: channel counts, and which are read as one value per frame.
struct Shape
{
    std::int32_t channels;            // the output's
    std::vector<std::int32_t> inputs; // channel count of each buffer input
    std::vector<bool> perFrame;       // input read as one value per frame
};

// Expands a layout into the channel combinations to run. Any gives 4 shapes, MonoPerFrame 4 x 2 =
// 8, AnyFromAny 4 x 4 = 16, and OneChannelFactor 3 for each buffer input, so 6 for multiply and 3
// for multiplyInPlace.
std::vector<Shape> shapesOf(const Kernel& k)
{
    // Kernels without buffer inputs get two empty vectors here, which is why the scalar kernels
    // can use Layout::Any as well.
    const auto same = [&](std::int32_t c) {
        return Shape{c, std::vector<std::int32_t>(k.inputs, c), std::vector<bool>(k.inputs, false)};
    };
    std::vector<Shape> shapes;
    switch (k.layout) {
    case Layout::Mono:
        return {same(1)};
    case Layout::Stereo:
        return {same(2)};
    case Layout::StereoMono: {
        // The mono operand is the last buffer input, so the layout needs at least one input. For
        // multiplyAddStereoByMonoInPlace it is the second input, the last factor of the formula.
        Shape s = same(2);
        s.inputs.back() = 1;
        s.perFrame.back() = true;
        return {s};
    }
    case Layout::Any:
        return {same(1), same(2), same(3), same(4)};
    case Layout::MonoPerFrame:
        // The output's channel count and the input's vary independently. With a two-channel input
        // the per-frame flag makes the reference read channel 0 alone: from a0 b0 a1 b1, frame 1
        // takes a1 for every output channel.
        for (std::int32_t c = 1; c <= 4; ++c) {
            for (std::int32_t s : {1, 2})
                shapes.push_back({c, {s}, {true}});
        }
        return shapes;
    case Layout::OneChannelFactor:
        // Starts at two channels, as a one-channel output with a one-channel factor is already the
        // mono case of Layout::Any. The inner loop puts the factor in each input position in turn,
        // so multiply is tried with it on either side.
        for (std::int32_t c = 2; c <= 4; ++c) {
            for (int factor = 0; factor < k.inputs; ++factor) {
                Shape s = same(c);
                s.inputs[factor] = 1;
                s.perFrame[factor] = true;
                shapes.push_back(s);
            }
        }
        return shapes;
    case Layout::MonoToStereo:
        return {{2, {1}, {true}}};
    case Layout::AnyFromAny:
        // The inputs are not per-frame, so the modulo in reference() chooses the channel. Four
        // output channels from three input channels read 0, 1, 2, 0; two from four read 0 and 1
        // and ignore the rest.
        for (std::int32_t c = 1; c <= 4; ++c) {
            for (std::int32_t s = 1; s <= 4; ++s)
                shapes.push_back({c, {s}, {false}});
        }
        return shapes;
    }
    return shapes;
}

// What the kernel leaves in its output: the constant or signal result, or (a shortcut) the
// destination as it was.
Model reference(const Kernel& k, const Shape& shape, const Model& destination, const std::vector<Model>& in,
                const float* x, std::uint32_t frames)
{
    // The shortcut needs its own branch because it differs from the formula. Adding 0.0 to a
    // destination of -0.0 gives +0.0, but an untouched destination keeps -0.0. A NaN counts as
    // neutral too, so the destination survives where the formula would give NaN. A buffer input
    // qualifies only when it is constant.
    if ((k.hasBufferShortcut && in[0].constant) || k.hasScalarShortcut) {
        bool neutral = true;
        if (k.hasScalarShortcut) {
            neutral = equalOrUnordered(x[0], k.scalarShortcut);
        } else {
            // Every channel of the constant has to be neutral. That includes the second channel of
            // a per-frame input, although the formula never reads it: for addMonoInPlace, a
            // constant of 0 and 0.5 is not a shortcut and the addition is carried out.
            for (float v : in[0].values)
                neutral = neutral && equalOrUnordered(v, k.bufferShortcut);
        }
        if (neutral)
            return destination;
    }
    // One zero constant among the inputs is enough, and the result is then constant even if the
    // other input is a signal. The formula would give NaN for infinity times zero, and a negative
    // zero for some signs; here the result is +0.0 throughout.
    for (const Model& m : in) {
        bool zero = k.zeroShortcut && m.constant;
        for (float v : m.values)
            zero = zero && equalOrUnordered(v, 0.0f);
        if (zero)
            return Model{shape.channels, true, std::vector<float>(shape.channels, 0.0f)};
    }
    // The result is constant only if everything the kernel reads is. For an in-place kernel that
    // includes the destination: a signal plus a constant stays a signal.
    bool constant = !k.inPlace || destination.constant;
    for (const Model& m : in)
        constant = constant && m.constant;
    Model out{shape.channels, constant, {}};
    // A constant result is worked out for one frame even when frames is 0, while a signal of zero
    // frames ends up with no values.
    const std::uint32_t resultFrames = constant ? 1 : frames;
    for (std::uint32_t f = 0; f < resultFrames; ++f) {
        for (std::int32_t j = 0; j < shape.channels; ++j) {
            // Must hold the operands of the largest row, which is three at present: multiplyAdd
            // with three inputs, or multiplyAddInPlace with the destination and two.
            float v[4];
            int count = 0;
            if (k.inPlace)
                v[count++] = destination.at(f, j);
            // A per-frame input gives channel 0 to every output channel. For the others the modulo
            // changes nothing when the channel counts are equal, and wraps round when the input
            // has fewer channels.
            for (std::size_t i = 0; i < in.size(); ++i)
                v[count++] = in[i].at(f, shape.perFrame[i] ? 0 : j % in[i].channels);
            out.values.push_back(k.element(v, x));
        }
    }
    return out;
}

// The argument of the element function for `Compare::Reciprocal` (the only one-operand kind).
float argumentOf(const Kernel& k, const Model& destination, const std::vector<Model>& in, std::uint64_t index)
{
    // The other comparisons ignore the argument. Leaving early also keeps in[0] from being read
    // for scalar in-place kernels, whose input list is empty.
    if (k.compare != Compare::Reciprocal)
        return 0.0f;
    // The reciprocal rows use Layout::Any, so the input has the same interleaving as the output
    // and the float index carries over unchanged.
    const Model& m = k.inPlace ? destination : in[0];
    return m.constant ? m.values[index % m.channels] : m.values[index];
}

// Compares the output with the model: its form, and every float that means something.
::testing::AssertionResult agrees(const Kernel& k, const AudioBuffer* out, const Model& expected,
                                  const Model& destination, const std::vector<Model>& in,
                                  std::uint32_t frames)
{
    const std::int32_t c = expected.channels;
    const std::int32_t stride = expected.constant ? 0 : c;
    // The form is checked before any float, so it counts even at zero frames, where a signal has
    // nothing else to compare.
    if (out->stride != stride)
        return ::testing::AssertionFailure() << "stride " << out->stride << ", expected " << stride;
    // A constant of 1, 2 or 4 channels is expected as 8 floats with the frame repeated, for
    // instance a b a b a b a b in stereo. Three channels do not divide 8, so there just the first
    // three floats are compared. For a signal, padding after the last frame is left out.
    const bool replicated = c == 1 || c == 2 || c == 4;
    const std::uint64_t count = expected.constant ? (replicated ? 8 : c) : std::uint64_t(c) * frames;
    for (std::uint64_t i = 0; i < count; ++i) {
        const float e = expected.values[expected.constant ? i % c : i];
        const float a = out->data()[i];
        if (!matches(k.compare, a, e, argumentOf(k, destination, in, expected.constant ? i % c : i)))
            return ::testing::AssertionFailure()
                   << "float " << i << " is " << a << " (0x" << std::hex << bitsOf(a) << "), expected "
                   << std::dec << e << " (0x" << std::hex << bitsOf(e) << ")";
    }
    return ::testing::AssertionSuccess();
}

// The public functions as a table, to run the case table through them too.
const KernelTable publicEntries = {
#define ENGINE_DSP_KERNEL(name) &AudiobufferOperations::name,
#include "engine/core/dsp/KernelList.h"
#undef ENGINE_DSP_KERNEL
};

// What runs the kernels: each level this machine supports, and the public entries (-1).
struct Target
{
    int level;
    // Held by reference, so the table has to outlive the target. publicEntries has static storage
    // and meets this.
    const KernelTable& table;
};
std::vector<Target> targets()
{
    std::vector<Target> all;
    for (int level : dsp::testing::supportedLevels())
        all.push_back({level, dsp::kernelTable(level)});
    // The public entries go last. As the case-table test stops at its first mismatch, a failure
    // reported for level -1 means that the numbered levels had passed the same case, which points
    // at the public functions rather than the kernels.
    all.push_back({-1, publicEntries});
    return all;
}

// The loops include this value, so there are 68 frame counts, and the largest buffer compared
// holds 4 x 67 = 268 floats.
constexpr std::uint32_t maxFrames = 67;

TEST(AudiobufferKernels, AgreeWithTheScalarReferenceOverTheCaseTable)
{
    // The fixed seed makes a failure repeatable with the same standard library. The generator is
    // shared by all cases, so adding or moving a row changes the values drawn for every case after
    // it.
    std::mt19937 random(20240611);
    const std::vector<Target> runners = targets();
    for (const Kernel& k : kernels) {
        for (const Shape& shape : shapesOf(k)) {
            // The destination counts as an operand only if the kernel reads it. Three operands
            // give 8 combinations of forms; an in-place kernel without buffer inputs gives 2.
            const int operands = k.inputs + (k.inPlace ? 1 : 0);
            for (unsigned forms = 0; forms < (1u << operands); ++forms) {
                for (std::uint32_t frames = 0; frames <= maxFrames; ++frames) {
                    // Operand forms: bit i set makes operand i (the destination first) constant.
                    unsigned bit = 0;
                    // A placeholder for kernels that merely write their output. reference()
                    // returns or reads the destination just for in-place rows, since every row
                    // with a neutral-value shortcut is in place.
                    Model destination{shape.channels, true, std::vector<float>(shape.channels, 0.0f)};
                    if (k.inPlace)
                        destination = drawModel(shape.channels, (forms >> bit++) & 1, frames, random);
                    std::vector<Model> in;
                    // Bits are handed out in operand order after the destination. For
                    // multiplyAddInPlace, forms 5 (binary 101) means a constant destination, a
                    // signal as first input and a constant as second.
                    for (int i = 0; i < k.inputs; ++i) {
                        in.push_back(drawModel(shape.inputs[i], (forms >> bit++) & 1, frames, random));
                        // Random draws alone would seldom make all channels of a constant neutral
                        // at once. In about a third of the constant cases each channel is set to
                        // the neutral value or to a NaN, both of which must trigger the shortcut.
                        if (k.hasBufferShortcut && i == 0 && in[0].constant && random() % 3 == 0) {
                            for (float& v : in[0].values) // hit the shortcut now and then
                                v = random() % 2 ? k.bufferShortcut : bits(0x7FC00000);
                        }
                    }
                    float x[2] = {drawValue(random), drawValue(random)};
                    if (k.hasScalarShortcut && random() % 4 == 0)
                        x[0] = k.scalarShortcut;
                    // Worked out once from the models, which stay untouched while in-place kernels
                    // overwrite their buffers. Every target is then held to the same result.
                    const Model expected = reference(k, shape, destination, in, x, frames);

                    for (const Target& target : runners) {
                        // Reseeded for each target, so that all of them see the same padding and
                        // the same old output contents. Noise comes from its own generator and
                        // does not disturb the sequence of case values.
                        std::mt19937 noise(frames);
                        // This vector owns the buffers until the comparison is done. The raw
                        // pointers refer to the buffers themselves, so they stay valid when the
                        // vector grows.
                        std::vector<AudioBuffer::Ptr> inputs;
                        std::vector<const AudioBuffer*> pointers;
                        for (const Model& m : in) {
                            inputs.push_back(makeBuffer(m, frames, noise));
                            pointers.push_back(inputs.back().get());
                        }
                        // An output that is only written starts as a random signal, so a float the
                        // kernel fails to write is very likely to differ from the expected one. An
                        // in-place output starts as the destination.
                        AudioBuffer::Ptr out =
                            k.inPlace
                                ? makeBuffer(destination, frames, noise)
                                : makeBuffer(drawModel(shape.channels, false, frames, noise), frames, noise);
                        // No kernel can leave this stride by accident, so one that forgets to set
                        // its output's form fails the stride check in agrees().
                        if (!k.inPlace)
                            out->stride = 12345; // the kernel sets the form of its output
                        {
                            // The inner scope holds the kernel call and the allocation check but
                            // not the building of buffers or of the comparison message, which
                            // allocate themselves.
                            testsupport::AllocationTrap trap;
                            k.call(target.table, out.get(), pointers.data(), x, frames);
                            ASSERT_EQ(trap.allocations(), 0) << k.name << ": " << trap.report();
                        }
                        ASSERT_TRUE(agrees(k, out.get(), expected, destination, in, frames))
                            << k.name << ", level " << target.level << ", " << shape.channels
                            << " channels, forms " << forms << ", " << frames << " frames, scalars " << x[0]
                            << " " << x[1];
                    }
                }
            }
        }
    }
}

// The two kernels of their own shape: the ramp and the stereo-to-mono conversion.
TEST(AudiobufferKernels, RampAndStereoToMonoAgreeWithTheReference)
{
    std::mt19937 random(77);
    for (const Target& target : targets()) {
        for (std::uint32_t frames = 0; frames <= maxFrames; ++frames) {
            SCOPED_TRACE("level " + std::to_string(target.level) + ", " + std::to_string(frames) + " frames");
            // Ramp: element i is start + i x step, the smaller of it and 1, then the larger of that and 0.
            const float start = drawValue(random), step = drawValue(random) * 0.1f;
            std::mt19937 noise(frames);
            for (std::int32_t channels : {1, 2}) {
                // Starts as a constant, so the stride of 1 expected below has to come from
                // fillRamp.
                AudioBuffer::Ptr ramp = makeBuffer(drawModel(channels, true, frames, noise), frames, noise);
                target.table.fillRamp(ramp.get(), start, step, frames);
                // The ramp has one value per frame even in a two-channel buffer: the stride
                // becomes 1 while the channel count is kept. That is why the loop below reads
                // data()[i] without multiplying by the channels.
                EXPECT_EQ(ramp->stride, 1);
                EXPECT_EQ(ramp->channels, channels);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // The order decides what a NaN becomes: lesser(NaN, 1) is 1, so a NaN start
                    // gives a ramp of ones. The step is multiplied by the index, not added up
                    // frame by frame; a running sum would round differently and fail the bit
                    // comparison.
                    const float expected = greater(lesser(start + float(i) * step, 1.0f), 0.0f);
                    ASSERT_EQ(bitsOf(ramp->data()[i]), bitsOf(expected))
                        << "start " << start << " step " << step << " frame " << i;
                }
            }

            for (bool constant : {false, true}) {
                const Model stereo = drawModel(2, constant, frames, random);
                AudioBuffer::Ptr in = makeBuffer(stereo, frames, noise);
                AudioBuffer::Ptr out = makeBuffer(drawModel(1, false, frames, noise), frames, noise);
                target.table.stereoToMono(out.get(), in.get(), frames);
                // The result keeps the input's form, and a constant is then expected in 8
                // replicated floats even at zero frames.
                EXPECT_EQ(out->stride, constant ? 0 : 1);
                for (std::uint32_t i = 0; i < (constant ? 8 : frames); ++i) {
                    const std::uint32_t f = constant ? 0 : i;
                    // The sum is taken before halving. The payload of a NaN from either channel
                    // may depend on operand order, so the check uses Compare::Value.
                    const float expected = (stereo.at(f, 0) + stereo.at(f, 1)) * 0.5f;
                    ASSERT_TRUE(matches(Compare::Value, out->data()[i], expected, 0.0f)) << "frame " << i;
                }
            }
        }
    }
}

TEST(AudiobufferOperations, FillRampStartsAtStart)
{
    struct Case
    {
        float start, step;
        float expected[8];
    };
    // The steps are powers of two, so every element is exact and can be compared with ==. The
    // first element is start itself, not start plus one step, and clamping acts on each element
    // separately: from -0.5 in steps of 0.5 the ramp reads 0, 0, 0.5, 1 and stays at 1.
    const Case cases[] = {
        {0.0f, 0.25f, {0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1}},
        {1.0f, -0.125f, {1, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f}},
        {-0.5f, 0.5f, {0, 0, 0.5f, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        AudioBuffer::Ptr b = AudioBuffer::allocate(8, 1);
        AudiobufferOperations::fillRamp(b.get(), c.start, c.step, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(b->data()[i], c.expected[i]) << c.start << " " << c.step << " " << i;
    }
}

// Exponents the power kernels have no formula for are refused through the assertion facility, and
// the buffer stays as it was, form included.
TEST(AudiobufferOperations, PowersRefuseOtherExponents)
{
    AudioBuffer::Ptr b = AudioBuffer::allocate(16, 2);
    AudioBuffer::Ptr out = AudioBuffer::allocate(16, 2);
    for (int i = 0; i < 32; ++i)
        b->data()[i] = out->data()[i] = float(i);
    // The floats were written directly, so the signal form has to be set by hand. Both buffers
    // hold 0 to 31, which lets the end of the test detect any write.
    b->stride = out->stride = 2;
    for (std::int32_t n : {0, 1, 5, -2}) {
        EXPECT_THROW(AudiobufferOperations::powerInPlace(b.get(), n, 16),
                     base::core::AssertionFailedException)
            << n;
        if (n != 4) {
            EXPECT_THROW(AudiobufferOperations::power(out.get(), b.get(), n, 16),
                         base::core::AssertionFailedException)
                << n;
        }
    }
    // The exponent 4 is a formula of power() alone; the in-place version stops at 3.
    EXPECT_THROW(AudiobufferOperations::powerInPlace(b.get(), 4, 16), base::core::AssertionFailedException);
    // With assertions off the refusal no longer throws, so the calls return and must still leave
    // both buffers alone. The flag is global to the process and goes back on before the
    // expectations, as later tests rely on the exceptions.
    base::core::assertionsEnabled = false;
    AudiobufferOperations::powerInPlace(b.get(), 7, 16);
    AudiobufferOperations::power(out.get(), b.get(), 7, 16);
    base::core::assertionsEnabled = true;
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(b->data()[i], float(i));
        EXPECT_EQ(out->data()[i], float(i));
    }
    EXPECT_EQ(b->stride, 2);
    EXPECT_EQ(out->stride, 2);
}

// In the engine's floating-point mode denormal inputs count as zero: their approximate reciprocals
// are infinite.
TEST(AudiobufferOperations, ApproximationsUnderTheEngineMode)
{
    // The mode stays in force for the thread after the test, so the old one is put back at the
    // end. The other tests compare results for denormal values and would otherwise run under
    // different rules.
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    AudioBuffer::Ptr s = AudioBuffer::allocate(4, 1);
    AudioBuffer::Ptr out = AudioBuffer::allocate(4, 1);
    const float in[4] = {1e-40f, -1e-40f, 4.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        s->data()[i] = in[i];
    s->stride = 1;
    AudiobufferOperations::reciprocal(out.get(), s.get(), 4);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(out->data()[0], inf);
    EXPECT_EQ(out->data()[1], -inf);
    // The same bound as Compare::Reciprocal, a relative error of 1.5 x 2^-12, with 4096 being
    // 2^12.
    EXPECT_NEAR(out->data()[2], 0.25f, 0.25f * 1.5f / 4096);
    EXPECT_EQ(out->data()[3], inf);
    // The previous call wrote to out, so s still holds the four original inputs and can now be
    // overwritten.
    AudiobufferOperations::reciprocalSqrtInPlace(s.get(), 4);
    // The exact result for 1e-40 is 1e20, well within the range of float, so an infinity here
    // shows that the input was taken as zero.
    EXPECT_EQ(s->data()[0], inf);
    EXPECT_NEAR(s->data()[2], 0.5f, 0.5f * 1.5f / 4096);
    simd::setFloatMode(saved);
}

// The transcendental kernels hand the buffer's floats to the vector library: at least the 8
// replicated floats of a constant, channels x frames of a signal.
TEST(AudiobufferOperations, TranscendentalFunctionsGoThroughTheVectorLibrary)
{
    using Kernel = void (*)(AudioBuffer*, const AudioBuffer*, std::uint32_t);
    using Library = std::int32_t (*)(const float*, float*, std::int32_t);
    // Kernel is the local alias for a function pointer here; it hides the table's struct of the
    // same name.
    struct Case
    {
        const char* name;
        Kernel kernel;
        Library library;
    };
    const Case cases[] = {
        {"exp", AudiobufferOperations::exp, simdExp32},        {"ln", AudiobufferOperations::ln, simdLn32},
        {"log10", AudiobufferOperations::log10, simdLog10_32}, {"sin", AudiobufferOperations::sin, simdSin32},
        {"tanh", AudiobufferOperations::tanh, simdTanh32},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        // Three channels are left out: the check of a constant expects the frame repeated over 8
        // floats, which works for 1, 2 and 4 channels.
        for (std::int32_t channels : {1, 2, 4}) {
            for (std::uint32_t frames : {0u, 2u, 3u, 17u}) {
                for (bool constant : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels, " +
                                 std::to_string(frames) + " frames" + (constant ? ", constant" : ""));
                    AudioBuffer::Ptr s =
                        makeBuffer(drawModel(channels, constant, frames, random), frames, random);
                    AudioBuffer::Ptr out = AudioBuffer::allocate(std::int32_t(frames), channels);
                    // A short signal is still processed as 8 floats: 3 mono frames give 8, while
                    // 17 frames of 4 channels give 68. The floats beyond the frames are the noise
                    // from makeBuffer, so they are defined inputs and their results are compared
                    // as well. Buffers must hold 8 floats even at zero frames.
                    const std::uint64_t count = constant ? 8 : std::max<std::uint64_t>(8, channels * frames);
                    std::vector<float> expected(count);
                    // The library is called directly on the same floats and with the count the
                    // kernel should hand over, so the test checks the passing on of data and not
                    // the accuracy of the functions.
                    c.library(s->data(), expected.data(), std::int32_t(count));
                    c.kernel(out.get(), s.get(), frames);
                    EXPECT_EQ(out->stride, constant ? 0 : channels);
                    for (std::uint64_t i = 0; i < count; ++i)
                        ASSERT_TRUE(matches(Compare::Value, out->data()[i], expected[i], 0.0f)) << i;
                }
            }
        }
    }
}

TEST(AudiobufferOperations, AmplitudeToDecibels)
{
    AudioBuffer::Ptr b = AudioBuffer::allocate(6, 1);
    // The last four inputs all end at the floor of -300: zero, a negative amplitude, a NaN, and
    // 1e-20, which would be -400 decibels by the formula.
    const float in[6] = {1.0f, 0.1f, 0.0f, -0.5f, NAN, 1e-20f};
    for (int i = 0; i < 6; ++i)
        b->data()[i] = in[i];
    b->stride = 1;
    AudiobufferOperations::amplitudeToDecibels(b.get(), 6);
    EXPECT_EQ(b->stride, 1);
    EXPECT_EQ(b->data()[0], 0.0f);
    EXPECT_NEAR(b->data()[1], -20.0f, 1e-5f);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(b->data()[i], -300.0f) << i;

    AudioBuffer::Ptr c = AudioBuffer::allocate(64, 2);
    c->data()[0] = 10.0f;
    c->data()[1] = 0.0f;
    // Called after the two channel values are written. The conversion must keep the constant form
    // and fill all 8 replicated floats: even positions hold 10, giving 20 decibels, and odd ones
    // 0, giving the floor.
    c->makeConstant();
    AudiobufferOperations::amplitudeToDecibels(c.get(), 64);
    EXPECT_EQ(c->stride, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(c->data()[i], i % 2 ? -300.0f : 20.0f, 1e-4f) << i;
}

} // namespace
} // namespace engine
