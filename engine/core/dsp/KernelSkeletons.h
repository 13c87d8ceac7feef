#pragma once
// The two loops every buffer kernel is an instance of, and the vector words they are written in.
// Included only by sources compiled once per processor level (see KernelTable.h): everything here
// lives in the level's namespace or is forced inline.
//
// - elementwise: one result per float, all operands in the output's layout. Serves the layout-
//   specific mono and stereo kernels, the layout-generic ones, the in-place kernels and the
//   one-input kernels: an in-place kernel is an elementwise one whose output is also an operand.
// - perFrame: the output's frames from operands read as whole frames (Wide) or as one value per
//   frame for every channel (Mono): the stereo-with-mono kernels, a one-channel factor of a wider
//   buffer, the stereo gain stage and the mono-to-stereo conversion.
//
// Element formulas are function objects whose operator() takes vectors of any width (V, F4, F8),
// so one formula serves the vector loops and the per-element paths, which run one element in lane 0
// of an F4. Vector loops run from the start of the data in whole blocks of 8 floats: AudioBuffer
// rounds its data up to 8 floats, so no tail is needed and no read or write leaves the allocation.

#include "engine/core/dsp/AudioBuffer.h"
#include "signal/vecmath/Vec.h"

#include <cstdint>

namespace engine::dsp::SIMD_LEVEL_NS {

using namespace simd::SIMD_LEVEL_NS;

// The unit's own vector: 4 floats up to level 4, 8 at level 5 (AVX). The loops step by blocks of 8
// floats, which every buffer's data is rounded up to: one vector at level 5, two below it.
using V = Native;
inline constexpr std::uint32_t width = Lanes<V>::count;
inline constexpr std::uint32_t block = 8;

SIMD_INLINE F4 lowHalf(F8 x)
{
    return __builtin_shufflevector(x, x, 0, 1, 2, 3);
}
SIMD_INLINE F4 highHalf(F8 x)
{
    return __builtin_shufflevector(x, x, 4, 5, 6, 7);
}
SIMD_INLINE F8 join(F4 low, F4 high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Unaligned loads and stores of any width. Below level 5 an F8 moves as two SSE halves: GCC would
// take a 32-byte generic vector through the stack.
template <class T> SIMD_INLINE T fetch(const float* p)
{
    if constexpr (sizeof(T) == 32 && SIMD_LEVEL != 5)
        return join(load<F4>(p), load<F4>(p + 4));
    else
        return load<T>(p);
}
template <class T> SIMD_INLINE void put(float* p, T v)
{
    if constexpr (sizeof(T) == 32 && SIMD_LEVEL != 5) {
        store(p, lowHalf(v));
        store(p + 4, highHalf(v));
    } else {
        store(p, v);
    }
}

// x in every lane, bits and all (adding x to a zero vector would turn -0 into +0).
template <class T> SIMD_INLINE T broadcast(float x)
{
    const F4 quarter = (F4)_mm_set1_ps(x);
    if constexpr (sizeof(T) == 16)
        return quarter;
    else
        return join(quarter, quarter);
}

// An F4 operation at any width: two halves for F8 below level 5.
template <class T, class Op> SIMD_INLINE T byHalves(T x, Op op)
{
    if constexpr (sizeof(T) == 16)
        return op(x);
    else
        return join(op(lowHalf(x)), op(highHalf(x)));
}
template <class T, class Op> SIMD_INLINE T byHalves(T a, T b, Op op)
{
    if constexpr (sizeof(T) == 16)
        return op(a, b);
    else
        return join(op(lowHalf(a), lowHalf(b)), op(highHalf(a), highHalf(b)));
}

// Lane-wise minimum and maximum by the unit's instructions: the first operand only where it is
// strictly smaller (larger), else the second, so a NaN in the first operand gives the second.
template <class T> SIMD_INLINE T lesser(T a, T b)
{
#if SIMD_LEVEL == 5
    return minimum(a, b);
#else
    return byHalves(a, b, [](F4 x, F4 y) { return minimum(x, y); });
#endif
}
template <class T> SIMD_INLINE T greater(T a, T b)
{
#if SIMD_LEVEL == 5
    return maximum(a, b);
#else
    return byHalves(a, b, [](F4 x, F4 y) { return maximum(x, y); });
#endif
}

// The approximate reciprocal and reciprocal square root (relative error at most 1.5 x 2^-12).
template <class T> SIMD_INLINE T approximateReciprocal(T x)
{
#if SIMD_LEVEL == 5
    if constexpr (sizeof(T) == 32)
        return (T)_mm256_rcp_ps((__m256)x);
    else
#endif
        return byHalves(x, [](F4 y) { return (F4)_mm_rcp_ps((__m128)y); });
}
template <class T> SIMD_INLINE T approximateReciprocalSqrt(T x)
{
#if SIMD_LEVEL == 5
    if constexpr (sizeof(T) == 32)
        return (T)_mm256_rsqrt_ps((__m256)x);
    else
#endif
        return byHalves(x, [](F4 y) { return (F4)_mm_rsqrt_ps((__m128)y); });
}

// To the nearest integer, ties to even. At level 5 the rounding instruction; below it (SSE2) a round
// trip through 32-bit integers under the thread's rounding mode (to nearest in the engine's mode),
// which would wrap from 2^31 up: magnitudes from 2^23 up, infinities and NaNs are integers already
// and pass unchanged, and the sign is kept so that -0.4 gives -0 as the instruction does. The two
// give the same bits.
template <class T> SIMD_INLINE T roundToEven(T x)
{
#if SIMD_LEVEL == 5
    if constexpr (sizeof(T) == 32)
        return (T)_mm256_round_ps((__m256)x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    else
        return (T)_mm_round_ps((__m128)x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
#else
    return byHalves(x, [](F4 y) {
        const F4 rounded = (F4)_mm_cvtepi32_ps(_mm_cvtps_epi32((__m128)y));
        const F4 signedRounded = floatsOf<F4>(bitsOf(rounded) | (bitsOf(y) & 0x80000000u));
        return select(magnitudeBits(y) < 0x4B000000, signedRounded, y); // |y| < 2^23
    });
#endif
}

// x == value, a NaN counting as equal: the test of the kernels' shortcuts.
SIMD_INLINE bool equalOrUnordered(float x, float value)
{
    return !(x < value) && !(x > value);
}

// Whether b is a constant whose every channel value equals `value` (NaN counting as equal).
SIMD_INLINE bool isConstantOf(const AudioBuffer* b, float value)
{
    if (!b->isConstant())
        return false;
    for (std::int32_t i = 0; i < b->channels; ++i) {
        if (!equalOrUnordered(b->data()[i], value))
            return false;
    }
    return true;
}

SIMD_INLINE bool replicable(std::int32_t channels)
{
    return channels == 1 || channels == 2 || channels == 4;
}

// Turns `out` into the constant form of the frame just written at its start, replicated by
// `channels` (the output's layout).
SIMD_INLINE void finishConstant(AudioBuffer* out, std::int32_t channels)
{
    out->stride = 0;
    AudioBuffer::replicateFrame(out->data(), channels);
}

// An operand of elementwise: its floats, and whether it is the constant form (read from its first
// floats for every vector).
struct Operand
{
    const float* data;
    bool constant;

    // The vector at `index`. The loops test `constant` once: GCC moves the test out of the loop and
    // keeps a loop for each mix of constant and signal operands.
    SIMD_INLINE V vector(std::uint64_t index) const { return fetch<V>(constant ? data : data + index); }
    // The element at `index` of the output; a constant's element is its frame's value at the channel.
    SIMD_INLINE float element(std::uint64_t index, std::int32_t channels) const
    {
        return data[constant ? index % std::uint64_t(channels) : index];
    }
};
SIMD_INLINE Operand operand(const AudioBuffer* b)
{
    return {b->data(), b->isConstant()};
}

// The buffer an in-place kernel reads and overwrites, as an operand: a constant one is read from a
// copy of its first 8 floats, which the first vector written would change.
struct Destination
{
    alignas(32) float held[AudioBuffer::constantFloats];
    const float* data;
    bool constant;
    std::int32_t stride;

    SIMD_INLINE explicit Destination(const AudioBuffer* d)
        : data(d->data()), constant(d->isConstant()), stride(d->stride)
    {
        if (constant) {
            __builtin_memcpy(held, d->data(), sizeof held);
            data = held;
        }
    }
    Destination(const Destination&) = delete;
    SIMD_INLINE Operand operand() const { return {data, constant}; }
};

// One result per float of `channels` x `frames` floats; when every operand is constant, one vector
// and the constant form of the output. A layout without a replicated constant form (not 1, 2 or 4
// channels) whose operands mix constants and signals takes a per-element path.
template <class Op, class... Operands>
SIMD_INLINE void elementwise(AudioBuffer* out, std::int32_t channels, std::uint32_t frames, Op op,
                             Operands... in)
{
    float* o = out->data();
    if ((in.constant && ...)) {
        put(o, op(fetch<V>(in.data)...));
        finishConstant(out, channels);
        return;
    }
    const std::uint64_t count = std::uint64_t(channels) * frames;
    if (!replicable(channels) && (in.constant || ...)) {
        for (std::uint64_t i = 0; i < count; ++i)
            o[i] = op(lane0<F4>(in.element(i, channels))...)[0];
    } else {
        for (std::uint64_t i = 0; i < count; i += block) {
            for (std::uint32_t k = 0; k < block; k += width)
                put(o + i + k, op(in.vector(i + k)...));
        }
    }
    out->stride = channels;
}

// Operands of perFrame, read a frame at a time. stride is the buffer's (0 for the constant form).
// The vector path reads 4 frames at a time: an F4 for one channel; for two, an F8 at level 5 and
// two F4 halves (frames 0-1, frames 2-3) below it.
//
// Wide: the frame's value of each channel.
struct Wide
{
    const float* data;
    std::int32_t stride;

    template <class T> SIMD_INLINE T first() const { return fetch<T>(data); }
    template <class T> SIMD_INLINE T frames(std::uint64_t frame) const
    {
        return fetch<T>(data + frame * std::uint64_t(stride));
    }
    template <int half> SIMD_INLINE F4 stereoHalf(std::uint64_t frame) const
    {
        return fetch<F4>(data + frame * std::uint64_t(stride) + 4 * half);
    }
    SIMD_INLINE float element(std::uint64_t frame, std::int32_t channel) const
    {
        return data[frame * std::uint64_t(stride) + std::uint64_t(channel)];
    }
    SIMD_INLINE bool dense(std::int32_t channels) const { return stride == 0 || stride == channels; }
};
// Mono: the frame's first float on every channel.
struct Mono
{
    const float* data;
    std::int32_t stride;

    template <class T> SIMD_INLINE T first() const { return broadcast<T>(data[0]); }
    template <class T> SIMD_INLINE T frames(std::uint64_t frame) const
    {
        if (stride == 0)
            return broadcast<T>(data[0]);
        const F4 v = fetch<F4>(data + frame);
        if constexpr (sizeof(T) == 16)
            return v;
        else
            return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
    }
    template <int half> SIMD_INLINE F4 stereoHalf(std::uint64_t frame) const
    {
        if (stride == 0)
            return broadcast<F4>(data[0]);
        const __m128 v = (__m128)fetch<F4>(data + frame);
        return (F4)(half == 0 ? _mm_unpacklo_ps(v, v) : _mm_unpackhi_ps(v, v));
    }
    SIMD_INLINE float element(std::uint64_t frame, std::int32_t) const
    {
        return data[frame * std::uint64_t(stride)];
    }
    SIMD_INLINE bool dense(std::int32_t) const { return stride == 0 || stride == 1; }
};
// Spread: a source of another layout than the output's. Output channel j reads the source's channel
// j modulo the source's channel count, so a wider source gives its first channels and a narrower one
// repeats its channels over the output's; nothing past the source's own frames is read. Always the
// per-element path (dense is false), so frames and stereoHalf, which the vector paths name, gather
// element by element; only the layout-changing copy reads it.
struct Spread
{
    const float* data;
    std::int32_t stride;
    std::int32_t channels;

    template <class T> SIMD_INLINE T first() const
    {
        alignas(32) float frame[8];
        for (std::int32_t i = 0; i < 8; ++i)
            frame[i] = data[i % channels];
        return fetch<T>(frame);
    }
    // 4 frames of one output channel (F4), or of two interleaved (F8).
    template <class T> SIMD_INLINE T frames(std::uint64_t frame) const
    {
        alignas(32) float values[8];
        constexpr std::int32_t perFrame = sizeof(T) == 16 ? 1 : 2;
        for (std::int32_t i = 0; i < 4 * perFrame; ++i)
            values[i] = element(frame + std::uint64_t(i / perFrame), i % perFrame);
        return fetch<T>(values);
    }
    template <int half> SIMD_INLINE F4 stereoHalf(std::uint64_t frame) const
    {
        alignas(16) float values[4];
        for (std::int32_t i = 0; i < 4; ++i)
            values[i] = element(frame + 2 * half + std::uint64_t(i / 2), i % 2);
        return fetch<F4>(values);
    }
    SIMD_INLINE float element(std::uint64_t frame, std::int32_t channel) const
    {
        return data[frame * std::uint64_t(stride) + std::uint64_t(channel % channels)];
    }
    SIMD_INLINE bool dense(std::int32_t) const { return false; }
};
SIMD_INLINE Wide wide(const AudioBuffer* b)
{
    return {b->data(), b->stride};
}
SIMD_INLINE Wide wide(const Destination& d)
{
    return {d.data, d.stride};
}
SIMD_INLINE Mono mono(const AudioBuffer* b)
{
    return {b->data(), b->stride};
}

// `channels` floats per output frame from Wide and Mono operands; when every operand is constant,
// one vector and the constant form of the output. One or two channels with dense operands run 4
// frames a vector; anything else a plain per-element path.
template <class Op, class... Operands>
SIMD_INLINE void perFrame(AudioBuffer* out, std::int32_t channels, std::uint32_t frames, Op op,
                          Operands... in)
{
    float* o = out->data();
    if (((in.stride == 0) && ...)) {
        put(o, op(in.template first<V>()...));
        finishConstant(out, channels);
        return;
    }
    if (channels == 1 && (in.dense(1) && ...)) {
        for (std::uint64_t f = 0; f < frames; f += 4)
            put(o + f, op(in.template frames<F4>(f)...));
    } else if (channels == 2 && (in.dense(2) && ...)) {
        for (std::uint64_t f = 0; f < frames; f += 4) {
#if SIMD_LEVEL == 5
            put(o + 2 * f, op(in.template frames<F8>(f)...));
#else
            put(o + 2 * f, op(in.template stereoHalf<0>(f)...));
            put(o + 2 * f + 4, op(in.template stereoHalf<1>(f)...));
#endif
        }
    } else {
        for (std::uint64_t f = 0; f < frames; ++f) {
            for (std::int32_t j = 0; j < channels; ++j)
                o[f * std::uint64_t(channels) + std::uint64_t(j)] = op(lane0<F4>(in.element(f, j))...)[0];
        }
    }
    out->stride = channels;
}

} // namespace engine::dsp::SIMD_LEVEL_NS
