// The buffer kernels of one processor level: their element formulas and the level's table.
// Compiled once per level (see KernelTable.h); the skeletons are in KernelSkeletons.h.

#include "engine/core/dsp/KernelSkeletons.h"
#include "engine/core/dsp/KernelTable.h"

namespace engine::dsp::SIMD_LEVEL_NS {
namespace {

// --- Element formulas.

template <class T> SIMD_INLINE T fromBits(typename Lanes<T>::U bits)
{
    // The lanes are reread as floats with no numeric conversion: the bits 0x3F800000 come out as
    // 1.0, not as 1065353216.0.
    return floatsOf<T>(bits);
}
// A vector comparison gives an integer lane of all ones where it holds and 0 where it does not.
// The cast keeps those bits, so a mask travels through buffers as ordinary floats; an all-ones
// lane is a NaN if it is read as a number.
template <class T> SIMD_INLINE T mask(typename Lanes<T>::I m)
{
    return __builtin_bit_cast(T, m);
}

struct Pass
{
    template <class T> SIMD_INLINE T operator()(T a) const { return a; }
};
struct Add
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return a + b; }
};
struct Subtract
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return a - b; }
};
struct Multiply
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return a * b; }
};
struct Min
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return lesser(a, b); }
};
struct Max
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return greater(a, b); }
};
// The logic forms work on raw bits, so they serve masks and samples alike: a sample and an
// all-ones mask give the sample back, a sample and a zero mask give 0.0.
struct And
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return fromBits<T>(bitsOf(a) & bitsOf(b)); }
};
struct Or
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return fromBits<T>(bitsOf(a) | bitsOf(b)); }
};
struct Xor
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return fromBits<T>(bitsOf(a) ^ bitsOf(b)); }
};
struct Not
{
    template <class T> SIMD_INLINE T operator()(T a) const { return fromBits<T>(~bitsOf(a)); }
};
// The bit pattern of x is the mask, not its value: an x whose bits are 0x7FFFFFFF clears the sign,
// so -2.0 becomes 2.0.
struct AndBits
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const
    {
        return fromBits<T>(bitsOf(a) & __builtin_bit_cast(std::uint32_t, x));
    }
};
struct Select // b where m is set, else a
{
    template <class T> SIMD_INLINE T operator()(T a, T b, T m) const
    {
        // The choice is made bit by bit, so each lane of m has to be all ones or all zeros, as the
        // comparisons leave it. Any other value, 1.0 for one, would mix bits of a and b into an
        // unrelated number.
        return fromBits<T>((bitsOf(a) & ~bitsOf(m)) | (bitsOf(b) & bitsOf(m)));
    }
};
struct MultiplyAdd // a x b + c
{
    template <class T> SIMD_INLINE T operator()(T a, T b, T c) const { return a * b + c; }
};
struct AddProduct // d + a x b
{
    template <class T> SIMD_INLINE T operator()(T d, T a, T b) const { return d + a * b; }
};
struct ScaleAdd // a x x + b
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return a * x + b; }
};
struct AddScaled // d + s x x
{
    float x;
    template <class T> SIMD_INLINE T operator()(T d, T s) const { return d + s * x; }
};
struct SumTimesTwo
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return (a + b) * 2.0f; }
};
struct AddScalar
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const { return a + x; }
};
struct SubtractScalar
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const { return a - x; }
};
struct ScalarMinus
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const { return broadcast<T>(x) - a; }
};
struct MultiplyScalar
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const { return a * x; }
};
struct MultiplyAddScalar // s x a + b
{
    // a scales and b offsets: the sample 0.5 with a = 2 and b = 1 gives 2.
    float a, b;
    template <class T> SIMD_INLINE T operator()(T s) const { return s * a + b; }
};
struct MinScalar
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const { return lesser(a, broadcast<T>(x)); }
};
// The sample is the first operand, so a NaN sample gives x, by the same operand order that
// Int16Format relies on.
struct MaxScalar
{
    float x;
    template <class T> SIMD_INLINE T operator()(T a) const { return greater(a, broadcast<T>(x)); }
};
struct Clamp
{
    float lo, hi;
    template <class T> SIMD_INLINE T operator()(T a) const
    {
        // The lower bound is applied first and the upper one last, so hi wins if the two are
        // crossed: a = 0 with lo = 2 and hi = 1 is raised to 2 and then cut to 1. A NaN sample
        // takes lo in the first step.
        return lesser(broadcast<T>(hi), greater(a, broadcast<T>(lo)));
    }
};
struct OneMinus
{
    template <class T> SIMD_INLINE T operator()(T a) const { return broadcast<T>(1.0f) - a; }
};
struct Reciprocal
{
    template <class T> SIMD_INLINE T operator()(T a) const { return approximateReciprocal(a); }
};
struct ReciprocalSqrt
{
    template <class T> SIMD_INLINE T operator()(T a) const { return approximateReciprocalSqrt(a); }
};
struct Square
{
    template <class T> SIMD_INLINE T operator()(T a) const { return a * a; }
};
struct Cube
{
    template <class T> SIMD_INLINE T operator()(T a) const { return (a * a) * a; }
};
// The square is taken once and multiplied by itself: 3 gives 9, then 81. Changing the grouping of
// the products here or in Cube can change the last bits of the result.
struct FourthPower
{
    template <class T> SIMD_INLINE T operator()(T a) const { return (a * a) * (a * a); }
};
struct Round
{
    template <class T> SIMD_INLINE T operator()(T a) const { return roundToEven(a); }
};

// Comparisons as masks. Greater-than forms compare with the operands exchanged, which is the same
// relation, NaN included.
struct Equal
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return mask<T>(a == b); }
};
struct LessThan
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return mask<T>(a < b); }
};
struct LessThanOrEqual
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return mask<T>(a <= b); }
};
// a > b is computed as b < a: for a = 3 and b = 2 the relation is given (2, 3) and holds.
template <class Relation> struct Exchanged
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return Relation{}(b, a); }
};
// Negation is not the opposite comparison once a NaN is involved. For a = 1 and b = NaN, a < b is
// false, so notLessThan gives a set mask, while greaterThanOrEqual gives a clear one. That is why
// the table has separate entries for the two.
template <class Relation> struct Negated
{
    template <class T> SIMD_INLINE T operator()(T a, T b) const { return Not{}(Relation{}(a, b)); }
};

// --- Skeleton instances shared by several kernels.

using Out = AudioBuffer*;
using In = const AudioBuffer*;
using Frames = std::uint32_t;

// Two inputs of one layout: mono (1) or stereo (2).
template <std::int32_t channels, class Op>
constexpr auto layoutPair =
    [](Out o, In a, In b, Frames n) { elementwise(o, channels, n, Op{}, operand(a), operand(b)); };
// A stereo a with a mono b.
template <class Op>
constexpr auto stereoWithMono =
    [](Out o, In a, In b, Frames n) { perFrame(o, 2, n, Op{}, wide(a), mono(b)); };
// Any layout, by the output's channel count.
template <class Op>
constexpr auto anyLayout =
    [](Out o, In a, In b, Frames n) { elementwise(o, o->channels, n, Op{}, operand(a), operand(b)); };
// One input, out of place.
template <class Op>
constexpr auto oneInput = [](Out o, In s, Frames n) { elementwise(o, o->channels, n, Op{}, operand(s)); };
// In place on one buffer; a constant stays constant.
template <class Op> SIMD_INLINE void inPlace(Out d, Frames n, Op op)
{
    // Source and destination are the same floats, which works because each result depends only on
    // the element it replaces.
    elementwise(d, d->channels, n, op, operand(d));
}
// In place with buffer inputs.
template <class Op, class... Inputs> SIMD_INLINE void inPlaceWith(Out d, Frames n, Op op, Inputs... in)
{
    // With a constant d and a signal among the inputs, the results land on the same first floats
    // that hold d's constant frame. The view of d is therefore taken before the loop stores
    // anything, and the formula reads d through it instead of through operand(d).
    const Destination old(d);
    elementwise(d, d->channels, n, op, old.operand(), operand(in)...);
}
// d op s with s read as one value per frame.
template <class Op>
constexpr auto monoInPlace = [](Out d, In s, Frames n) {
    // Leaving early keeps d's samples and its form as they are. This is right only for operations
    // where a zero on the right changes nothing, which holds for Add and Subtract, the two used
    // with this skeleton; Multiply would need another test.
    if (isConstantOf(s, 0.0f))
        return;
    // Taken before the first store, for the reason given in inPlaceWith.
    const Destination old(d);
    perFrame(d, d->channels, n, Op{}, wide(old), mono(s));
};

// The destination takes the source's samples and form in the destination's layout: the same layout
// is copied as it stands, a one-channel source goes to every channel, and any other source is read
// channel by channel (see Spread), never past its own frames.
void copy(Out o, In s, Frames n)
{
    // The output's channel count decides the layout and is not changed here; the source has to fit
    // itself to it.
    const std::int32_t channels = o->channels;
    if (s->channels == channels)
        elementwise(o, channels, n, Pass{}, operand(s));
    else if (s->channels <= 1)
        perFrame(o, channels, n, Pass{}, mono(s));
    else
        perFrame(o, channels, n, Pass{}, Spread{s->data(), s->stride, s->channels});
}

// a x b where a one-channel input scales every channel of a wider output.
void multiply(Out o, In a, In b, Frames n)
{
    // The test for more than one channel keeps mono times mono on the plain elementwise path. A
    // one-channel input has to be read per frame: paired float by float, the stereo frame 3, which
    // is floats 6 and 7, would meet the mono values of frames 6 and 7.
    const std::int32_t channels = o->channels;
    if (channels > 1 && a->channels == 1)
        perFrame(o, channels, n, Multiply{}, mono(a), wide(b));
    else if (channels > 1 && b->channels == 1)
        perFrame(o, channels, n, Multiply{}, wide(a), mono(b));
    else
        elementwise(o, channels, n, Multiply{}, operand(a), operand(b));
}

void multiplyInPlace(Out d, In s, Frames n)
{
    // A factor of constant one changes nothing, so d keeps its samples and its form without a pass
    // over the data.
    if (isConstantOf(s, 1.0f))
        return;
    // One factor per frame is needed here, as in multiply; with equal channel counts the floats
    // pair up one to one.
    if (d->channels > 1 && s->channels == 1) {
        const Destination old(d);
        perFrame(d, d->channels, n, Multiply{}, wide(old), mono(s));
    } else {
        inPlaceWith(d, n, Multiply{}, s);
    }
}

// Rounds whole groups of 8 floats, at least one: the stride is left alone.
void round(Out d, Frames n)
{
    // A constant has one frame to round whatever n is. Stereo with n = 5 gives 10 floats, rounded
    // up to 16; a constant pair gives 2, raised to 8, so the whole replicated frame is rounded and
    // its copies stay equal. The buffer's capacity is rounded the same way, so the extra floats
    // belong to it.
    const std::uint64_t count = std::uint64_t(d->channels) * (d->isConstant() ? 1 : n);
    const std::uint64_t floats = count < 8 ? 8 : (count + 7) & ~std::uint64_t(7);
    float* data = d->data();
    for (std::uint64_t i = 0; i < floats; i += width)
        put(data + i, roundToEven(fetch<V>(data + i)));
}

// o = s x m with s stereo and m mono; a constant zero on either side (NaN counting as zero) is the
// whole answer.
void multiplyStereoByMono(Out o, In s, In m, Frames n)
{
    // The 8 zeros fill the whole replicated frame, and stride 0 then marks the output as constant,
    // so later kernels can take their constant paths. Neither input is read any further.
    if (isConstantOf(m, 0.0f) || isConstantOf(s, 0.0f)) {
        put(o->data(), F8{});
        o->stride = 0;
        return;
    }
    perFrame(o, 2, n, Multiply{}, wide(s), mono(m));
}

// d += s x m with s stereo and m mono.
void multiplyAddStereoByMonoInPlace(Out d, In s, In m, Frames n)
{
    // d is both an addend and the target, so its view is taken before anything is stored, as in
    // inPlaceWith.
    const Destination old(d);
    perFrame(d, 2, n, AddProduct{}, wide(old), wide(s), mono(m));
}

void stereoToMono(Out o, In stereo, Frames n)
{
    const bool constant = stereo->isConstant();
    const std::uint64_t count = constant ? 1 : n;
    const float* s = stereo->data();
    float* out = o->data();
    // Each pass reads 4 stereo frames, 8 floats, and writes 4 results, running past n to the end
    // of the group. For n = 5 the second pass reads floats 8 to 15 and writes 4 to 7, inside the
    // rounded capacities of 16 and 8. A constant takes one pass over its replicated frame.
    for (std::uint64_t f = 0; f < count; f += 4) {
        const float* p = constant ? s : s + 2 * f;
        const F4 low = fetch<F4>(p), high = fetch<F4>(p + 4);
        // From L0 R0 L1 R1 and L2 R2 L3 R3 the even lanes gather the left samples and the odd
        // lanes the right ones; a pair of 0.5 and 1.0 then averages to 0.75.
        const F4 left = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        const F4 right = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        put(out + f, (left + right) * 0.5f);
    }
    // The single pass stored the average in 4 floats only, but the constant form needs it in the
    // first 8 and a stride of 0. A signal only needs its stride set.
    if (constant)
        finishConstant(o, o->channels);
    else
        o->stride = o->channels;
}

void fillRamp(Out o, float start, float step, Frames n)
{
    // Lane k holds k, so that adding the position i gives every lane its own frame number.
    V index{};
    for (std::uint32_t k = 0; k < width; ++k)
        index[k] = float(k);
    float* out = o->data();
    // Whole vectors are stored, so up to width - 1 floats after frame n are written too; the
    // output must have the rounded capacity. The 64-bit counter cannot wrap while it steps past a
    // large n.
    for (std::uint64_t i = 0; i < n; i += width) {
        // Each value comes from its frame number and not from the value before it, so rounding
        // errors do not add up along the ramp. A start of 0.25 with a step of 0.5 gives 0.25,
        // 0.75, and then 1.25, which is limited to 1.
        const V ramp = broadcast<V>(start) + (index + float(i)) * step;
        put(out + i, greater(lesser(ramp, broadcast<V>(1.0f)), broadcast<V>(0.0f)));
    }
    // The result is marked as a one-channel signal even when step is 0 and all its values are
    // equal.
    o->stride = 1;
}

// --- Device and plug-in sample arrays.

// Whether the buffer's channels land on the same device channels in the same order.
SIMD_INLINE bool sameLayout(std::int32_t channels, std::uint32_t deviceChannels, const std::int32_t* map)
{
    // The sign is tested before the cast, because a negative count would turn into a large
    // unsigned one. The map is read only once the counts agree, and then needs one entry per
    // buffer channel.
    if (channels < 0 || std::uint32_t(channels) != deviceChannels)
        return false;
    // For two channels the map {0, 1} passes and {1, 0} does not, since swapped channels cannot be
    // copied as one run.
    for (std::int32_t j = 0; j < channels; ++j) {
        if (map[j] != j)
            return false;
    }
    return true;
}

void copyToInterleaved(In b, float* device, Frames frames, std::uint32_t deviceChannels,
                       const std::int32_t* map)
{
    const std::int32_t channels = b->channels;
    const float* data = b->data();
    // On this path the device array is one run of floats in the buffer's own order. A constant may
    // take it only if its frame is replicated over the first 8 floats, because a whole vector is
    // read from there; other channel counts go frame by frame below.
    if (sameLayout(channels, deviceChannels, map) && (!b->isConstant() || replicable(channels))) {
        // max(-1, x), then min(1, that): a NaN passes.
        const auto clamp = [](auto x) {
            using T = decltype(x);
            return lesser(broadcast<T>(1.0f), greater(broadcast<T>(-1.0f), x));
        };
        const std::uint64_t count = std::uint64_t(channels) * frames;
        // Vectors cover only the full groups. With a width of 8, 5 stereo frames are 10 floats: 8
        // go as a vector and 2 singly, because the device array has no padding to write into.
        const std::uint64_t whole = count - count % width;
        if (b->isConstant()) {
            const V pattern = clamp(fetch<V>(data)); // the frame's period divides the vector's width
            for (std::uint64_t i = 0; i < whole; i += width)
                put(device + i, pattern);
            // whole is a multiple of the width and so of the frame's period, which means lane 0 of
            // the pattern is again channel 0 where the rest begins.
            for (std::uint64_t i = whole; i < count; ++i)
                device[i] = pattern[i - whole];
        } else {
            for (std::uint64_t i = 0; i < whole; i += width)
                put(device + i, clamp(fetch<V>(data + i)));
            // The single sample goes through the same clamp as the vectors, so its result does not
            // depend on where the last full group ended.
            for (std::uint64_t i = whole; i < count; ++i)
                device[i] = clamp(lane0<F4>(data[i]))[0];
        }
        return;
    }
    // The general path. A constant has stride 0 and so reads the same frame each time. Only the
    // device channels named in the map are written, the others keep their contents; each map entry
    // has to be below deviceChannels or the sample lands in another frame.
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (std::int32_t j = 0; j < channels; ++j) {
            float x = data[f * std::uint64_t(b->stride) + std::uint64_t(j)];
            x = x >= -1.0f ? (x > 1.0f ? 1.0f : x) : -1.0f; // a NaN becomes -1
            device[std::uint64_t(map[j]) + f * deviceChannels] = x;
        }
    }
}

// Integer device formats: scale, truncate toward zero, saturate. Clamping before the conversion
// keeps values beyond the 32-bit range from wrapping; a NaN gives the smallest value.
struct Int16Format
{
    using Sample = std::int16_t;
    static SIMD_INLINE I4 convert(F4 x)
    {
        // 0.5 becomes 16384; 1.0 becomes 32768 and is held at 32767; -1.5 becomes -49152 and is
        // held at -32768. Both limits are exact as floats.
        const F4 t = lesser(greater(x * 32768.0f, broadcast<F4>(-32768.0f)), broadcast<F4>(32767.0f));
        return (I4)_mm_cvttps_epi32((__m128)t);
    }
    static SIMD_INLINE void storeOne(Sample* device, std::uint64_t index, std::int32_t v)
    {
        device[index] = Sample(v);
    }
    static SIMD_INLINE void storeEight(Sample* device, std::uint64_t index, I4 low, I4 high)
    {
        // The pack narrows eight 32-bit values to 16 bits with saturation, which changes nothing
        // after convert's clamp. The copy through memcpy asks no alignment of the device array.
        const __m128i packed = _mm_packs_epi32((__m128i)low, (__m128i)high);
        __builtin_memcpy(device + index, &packed, sizeof packed);
    }
};
struct Int24Format
{
    using Sample = std::uint8_t; // three bytes a sample, least significant first
    static SIMD_INLINE I4 convert(F4 x)
    {
        // The same steps as for 16 bits: 0.5 becomes 4194304 and 1.0 is held at 8388607, the
        // largest 24-bit value and still exact as a float.
        const F4 t = lesser(greater(x * 8388608.0f, broadcast<F4>(-8388608.0f)), broadcast<F4>(8388607.0f));
        return (I4)_mm_cvttps_epi32((__m128)t);
    }
    static SIMD_INLINE void storeOne(Sample* device, std::uint64_t index, std::int32_t v)
    {
        // index counts samples, so it is scaled to bytes here. Only the low 24 bits are stored,
        // enough for the clamped range: -2 is written as FE FF FF.
        Sample* p = device + 3 * index;
        p[0] = Sample(v);
        p[1] = Sample(v >> 8);
        p[2] = Sample(v >> 16);
    }
    static SIMD_INLINE void storeEight(Sample* device, std::uint64_t index, I4 low, I4 high)
    {
        // There is no single store for three-byte samples, so the eight lanes go out one at a
        // time, low at index to index + 3 and high at index + 4 to index + 7.
        for (int k = 0; k < 4; ++k) {
            storeOne(device, index + k, low[k]);
            storeOne(device, index + 4 + k, high[k]);
        }
    }
};
struct Int32Format
{
    using Sample = std::int32_t;
    static SIMD_INLINE I4 convert(F4 x)
    {
        // The conversion gives 0x80000000 from 2^31 up; those lanes are flipped to 0x7FFFFFFF.
        const F4 t = x * 2147483648.0f;
        // The largest 32-bit value, 2147483647, has no exact float, so the upper limit cannot be a
        // clamp before the conversion as in the other formats. The comparison gives all ones from
        // 2^31 up, and the exclusive or flips just those lanes. Values below -2^31 and NaN already
        // convert to 0x80000000 and fail the comparison, so they keep the smallest value.
        return (I4)_mm_cvttps_epi32((__m128)t) ^ (t >= broadcast<F4>(2147483648.0f));
    }
    static SIMD_INLINE void storeOne(Sample* device, std::uint64_t index, std::int32_t v)
    {
        device[index] = v;
    }
    static SIMD_INLINE void storeEight(Sample* device, std::uint64_t index, I4 low, I4 high)
    {
        __builtin_memcpy(device + index, &low, sizeof low);
        __builtin_memcpy(device + index + 4, &high, sizeof high);
    }
};

// The device array in groups of 8 samples when the layouts agree and frames is a multiple of 8,
// else sample by sample through the channel map; the values are the same either way.
template <class Format>
constexpr auto toIntegers = [](In b, typename Format::Sample* device, Frames frames,
                               std::uint32_t deviceChannels, const std::int32_t* map) {
    const std::int32_t channels = b->channels;
    const float* data = b->data();
    // With frames a multiple of 8 the sample count is one too for any channel count, so the groups
    // come out even and no remainder loop is needed.
    if (frames % 8 == 0 && sameLayout(channels, deviceChannels, map) &&
        (!b->isConstant() || replicable(channels))) {
        const std::uint64_t count = std::uint64_t(channels) * frames;
        // A step of 0 keeps reading the same 8 replicated floats of a constant; a signal moves on
        // by one group.
        const std::uint64_t step = b->isConstant() ? 0 : 8;
        for (std::uint64_t i = 0; i < count; i += 8, data += step)
            Format::storeEight(device, i, Format::convert(fetch<F4>(data)),
                               Format::convert(fetch<F4>(data + 4)));
        return;
    }
    for (std::int32_t j = 0; j < channels; ++j) {
        for (std::uint64_t f = 0; f < frames; ++f) {
            // The stride of 0 makes every frame of a constant read its first one.
            const float x = data[std::uint64_t(j) + f * std::uint64_t(b->stride)];
            // One sample is converted by the same vector code as the groups, which keeps scaling,
            // truncation and limits identical on both paths.
            Format::storeOne(device, f * deviceChannels + std::uint64_t(map[j]),
                             Format::convert(lane0<F4>(x))[0]);
        }
    }
};

float interleaveWithPeak(Out o, const float* const* arrays, Frames frames)
{
    const float* left = arrays[0];
    const float* right = arrays[1];
    float* out = o->data();
    // |x| folded into the running maximum, |x| first: a NaN leaves the maximum as it was.
    const auto fold = [](F4 peak, F4 x) { return greater(fromBits<F4>(bitsOf(x) & 0x7FFFFFFFu), peak); };
    // Starting from zero makes the result 0 when frames is 0 or when every sample is a NaN.
    F4 peak{};
    std::uint64_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const F4 l = fetch<F4>(left + f), r = fetch<F4>(right + f);
        // The shuffles alternate the two inputs: l0 r0 l1 r1 in the first four floats, l2 r2 l3 r3
        // in the next.
        put(out + 2 * f, __builtin_shufflevector(l, r, 0, 4, 1, 5));
        put(out + 2 * f + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
        peak = fold(fold(peak, l), r);
    }
    // The 0 to 3 frames left over are handled singly, since a vector load could read past the end
    // of the callers' arrays.
    for (; f < frames; ++f) {
        out[2 * f] = left[f];
        out[2 * f + 1] = right[f];
        peak = fold(fold(peak, lane0<F4>(left[f])), lane0<F4>(right[f]));
    }
    // Two floats were written per frame, so the stride fits only if o is a two-channel buffer. The
    // output becomes a signal even if the input was silent.
    o->stride = o->channels;
    // Two steps bring the largest of the four lanes to lane 0. A peak of 1 4 2 3 is compared with
    // its halves exchanged, 2 3 1 4, giving 2 4 2 4; compared with its neighbours exchanged, that
    // has 4 in lane 0.
    const F4 pairs = greater(peak, __builtin_shufflevector(peak, peak, 2, 3, 0, 1));
    return greater(pairs, __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2))[0];
}

void deinterleave(In b, float* const* arrays, Frames frames)
{
    const std::int32_t channels = b->channels;
    const std::uint64_t stride = std::uint64_t(b->stride);
    const float* data = b->data();
    std::uint64_t f = 0;
    // Mono and stereo get loops of 4 frames; any other channel count starts at frame 0 in the last
    // loop. The vector loops stop at the last full group, so the arrays need room for frames
    // floats and no more.
    if (channels == 1) {
        for (; f + 4 <= frames; f += 4)
            put(arrays[0] + f, b->isConstant() ? broadcast<F4>(data[0]) : fetch<F4>(data + f));
    } else if (channels == 2) {
        for (; f + 4 <= frames; f += 4) {
            // For a constant the stride of 0 keeps both reads on the first 8 floats, where the
            // pair stands four times, so each shuffle yields one channel's value in all four
            // lanes.
            const F4 low = fetch<F4>(data + f * stride), high = fetch<F4>(data + f * stride + 4);
            put(arrays[0] + f, __builtin_shufflevector(low, high, 0, 2, 4, 6));
            put(arrays[1] + f, __builtin_shufflevector(low, high, 1, 3, 5, 7));
        }
    }
    // Takes the frames left by the loops above, or all of them for other layouts; each of the
    // buffer's channels needs an array of its own.
    for (; f < frames; ++f) {
        for (std::int32_t j = 0; j < channels; ++j)
            arrays[j][f] = data[f * stride + std::uint64_t(j)];
    }
}

} // namespace

// --- The level's table, in the order of KernelList.h.

constinit const KernelTable kernels = {
    .addMono = layoutPair<1, Add>,
    .addStereo = layoutPair<2, Add>,
    .addStereoMono = stereoWithMono<Add>,
    .multiplyMono = layoutPair<1, Multiply>,
    .multiplyStereo = layoutPair<2, Multiply>,
    .multiplyStereoMono = stereoWithMono<Multiply>,
    .subtractMono = layoutPair<1, Subtract>,
    .subtractStereo = layoutPair<2, Subtract>,
    .subtractStereoMono = stereoWithMono<Subtract>,
    .minMono = layoutPair<1, Min>,
    .minStereo = layoutPair<2, Min>,
    .minStereoMono = stereoWithMono<Min>,
    .maxMono = layoutPair<1, Max>,
    .maxStereo = layoutPair<2, Max>,
    .maxStereoMono = stereoWithMono<Max>,
    .andMono = layoutPair<1, And>,
    .andStereo = layoutPair<2, And>,
    .andStereoMono = stereoWithMono<And>,
    .orMono = layoutPair<1, Or>,
    .orStereo = layoutPair<2, Or>,
    .orStereoMono = stereoWithMono<Or>,
    .xorMono = layoutPair<1, Xor>,
    .xorStereo = layoutPair<2, Xor>,
    .xorStereoMono = stereoWithMono<Xor>,

    .add = anyLayout<Add>,
    .multiply = multiply,
    .subtract = anyLayout<Subtract>,
    .min = anyLayout<Min>,
    .bitwiseAnd = anyLayout<And>,
    .bitwiseOr = anyLayout<Or>,
    .bitwiseXor = anyLayout<Xor>,
    .multiplyAdd =
        [](Out o, In a, In b, In c, Frames n) {
            elementwise(o, o->channels, n, MultiplyAdd{}, operand(a), operand(b), operand(c));
        },
    .multiplyScalarAdd =
        [](Out o, In a, float x, In b, Frames n) {
            elementwise(o, o->channels, n, ScaleAdd{x}, operand(a), operand(b));
        },
    .sumTimesTwo = anyLayout<SumTimesTwo>,
    .max = anyLayout<Max>,
    .select = [](Out o, In a, In b, In m,
                 Frames n) { elementwise(o, o->channels, n, Select{}, operand(a), operand(b), operand(m)); },
    .equal = anyLayout<Equal>,
    .greaterThan = anyLayout<Exchanged<LessThan>>,
    .lessThan = anyLayout<LessThan>,
    .greaterThanOrEqual = anyLayout<Exchanged<LessThanOrEqual>>,
    .lessThanOrEqual = anyLayout<LessThanOrEqual>,
    .notEqual = anyLayout<Negated<Equal>>,
    .notGreaterThan = anyLayout<Negated<Exchanged<LessThan>>>,
    .notLessThan = anyLayout<Negated<LessThan>>,
    .notGreaterThanOrEqual = anyLayout<Negated<Exchanged<LessThanOrEqual>>>,
    .notLessThanOrEqual = anyLayout<Negated<LessThanOrEqual>>,

    .addInPlace =
        [](Out d, In s, Frames n) {
            // Adding a constant zero is skipped, so d is neither read nor written and keeps its
            // form.
            if (!isConstantOf(s, 0.0f))
                inPlaceWith(d, n, Add{}, s);
        },
    .multiplyInPlace = multiplyInPlace,
    .multiplyAddInPlace = [](Out d, In a, In b, Frames n) { inPlaceWith(d, n, AddProduct{}, a, b); },
    .addScaled = [](Out d, In s, float x, Frames n) { inPlaceWith(d, n, AddScaled{x}, s); },
    .minInPlace = [](Out d, In s, Frames n) { inPlaceWith(d, n, Min{}, s); },
    .addMonoInPlace = monoInPlace<Add>,
    .subtractMonoInPlace = monoInPlace<Subtract>,

    .addScalarInPlace =
        [](Out d, float x, Frames n) {
            if (!equalOrUnordered(x, 0.0f))
                inPlace(d, n, AddScalar{x});
        },
    .multiplyScalarInPlace =
        [](Out d, float x, Frames n) {
            // The neutral value is 1 here, where the addition above tests for 0; in both cases the
            // pass over the buffer is saved.
            if (!equalOrUnordered(x, 1.0f))
                inPlace(d, n, MultiplyScalar{x});
        },
    .multiplyAddScalarInPlace =
        [](Out d, float a, float b, Frames n) {
            inPlace(d, n, MultiplyAddScalar{a, b});
        },
    .minScalarInPlace = [](Out d, float x, Frames n) { inPlace(d, n, MinScalar{x}); },
    .maxScalarInPlace = [](Out d, float x, Frames n) { inPlace(d, n, MaxScalar{x}); },
    .clampInPlace =
        [](Out d, float lo, float hi, Frames n) {
            inPlace(d, n, Clamp{lo, hi});
        },
    .oneMinusInPlace = [](Out d, Frames n) { inPlace(d, n, OneMinus{}); },
    .reciprocalInPlace = [](Out d, Frames n) { inPlace(d, n, Reciprocal{}); },
    .reciprocalSqrtInPlace = [](Out d, Frames n) { inPlace(d, n, ReciprocalSqrt{}); },
    .powerInPlace =
        [](Out d, std::int32_t exponent, Frames n) {
            if (exponent == 2)
                inPlace(d, n, Square{});
            else
                inPlace(d, n, Cube{});
        },
    .round = round,

    .addScalar = [](Out o, In s, float x,
                    Frames n) { elementwise(o, o->channels, n, AddScalar{x}, operand(s)); },
    .subtractScalar = [](Out o, In s, float x,
                         Frames n) { elementwise(o, o->channels, n, SubtractScalar{x}, operand(s)); },
    .scalarMinus = [](Out o, float x, In s,
                      Frames n) { elementwise(o, o->channels, n, ScalarMinus{x}, operand(s)); },
    .multiplyScalar = [](Out o, In s, float x,
                         Frames n) { elementwise(o, o->channels, n, MultiplyScalar{x}, operand(s)); },
    .multiplyAddScalar =
        [](Out o, In s, float a, float b, Frames n) {
            elementwise(o, o->channels, n, MultiplyAddScalar{a, b}, operand(s));
        },
    .reciprocal = oneInput<Reciprocal>,
    .power =
        [](Out o, In s, std::int32_t exponent, Frames n) {
            // A sample of 3 gives 9 for exponent 2 and 27 for exponent 3. Any other exponent takes
            // the last branch and gives 81, so callers should pass only 2, 3 or 4.
            if (exponent == 2)
                oneInput<Square>(o, s, n);
            else if (exponent == 3)
                oneInput<Cube>(o, s, n);
            else
                oneInput<FourthPower>(o, s, n);
        },
    .maxPointOne = [](Out o, In s, Frames n) { elementwise(o, o->channels, n, MaxScalar{0.1f}, operand(s)); },
    .andScalar = [](Out o, In s, float x,
                    Frames n) { elementwise(o, o->channels, n, AndBits{x}, operand(s)); },
    .logicalNot = oneInput<Not>,

    .copy = copy,
    .multiplyStereoByMono = multiplyStereoByMono,
    .multiplyAddStereoByMonoInPlace = multiplyAddStereoByMonoInPlace,
    .stereoToMono = stereoToMono,
    .monoToStereo = [](Out o, In s, Frames n) { perFrame(o, 2, n, Pass{}, mono(s)); },
    .fillRamp = fillRamp,

    .copyToInterleaved = copyToInterleaved,
    .copyToInt16Interleaved = toIntegers<Int16Format>,
    .copyToInt24Interleaved = toIntegers<Int24Format>,
    .copyToInt32Interleaved = toIntegers<Int32Format>,
    .interleaveWithPeak = interleaveWithPeak,
    .deinterleave = deinterleave,
};

} // namespace engine::dsp::SIMD_LEVEL_NS
