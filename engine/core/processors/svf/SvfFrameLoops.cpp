// The state-variable filter's frame loops of one processor level, and the level's loop table.
// Compiled once per level (see SvfKernels.h); every float operation is written in the order the
// scalar reference of the tests follows, so the levels and the reference agree bit for bit.
//
// One four-lane vector holds one frame of the channel group, one channel per lane; the frame's
// coefficients are scalars broadcast to the lanes. A step of the trapezoidal state-variable filter
// with input sum s (this frame's input plus the previous one), band b and low l:
//   w = s - 2l,  l += (a g) w + b (2a),  b += w a - ((k + g)(2a)) b
// with a = g / (1 + g (g + k)) from the coefficient routine.

#include "engine/core/processors/svf/SvfKernels.h"

#include "signal/vecmath/Vec.h"

#include <cmath>
#include <utility>

namespace engine::svf::SIMD_LEVEL_NS {
namespace {

using namespace simd::SIMD_LEVEL_NS;

SIMD_INLINE F4 splat(float x)
{
    return (F4)_mm_set1_ps(x);
}

// The loads and stores of a channel group: four channels from an input of `Layout`
// (inputLayoutOf), four to the output.
template <std::int32_t Layout> struct QuadGroup
{
    static SIMD_INLINE F4 load(const float* frame)
    {
        if constexpr (Layout == 0)
            return simd::SIMD_LEVEL_NS::load<F4>(frame);
        else if constexpr (Layout == 1)
            return F4{frame[0], frame[1], frame[0], frame[1]};
        else
            return splat(frame[0]);
    }
    static SIMD_INLINE void store(float* frame, F4 v) { simd::SIMD_LEVEL_NS::store(frame, v); }
    static constexpr std::int32_t channels = 4;
};

// Two channels in lanes 0 and 1, lanes 2 and 3 0.0: from a two- or four-channel input, or a mono
// one spread over both (Spread).
template <bool Spread> struct StereoGroup
{
    static SIMD_INLINE F4 load(const float* frame)
    {
        if constexpr (Spread)
            return (F4)_mm_unpacklo_ps(_mm_load_ss(frame), _mm_load_ss(frame));
        else
            return (F4)_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frame)));
    }
    static SIMD_INLINE void store(float* frame, F4 v)
    {
        _mm_store_sd(reinterpret_cast<double*>(frame), _mm_castps_pd((__m128)v));
    }
    static constexpr std::int32_t channels = 2;
};

// One channel in lane 0, lanes 1 to 3 0.0; a wider input gives its first channel.
struct MonoGroup
{
    static SIMD_INLINE F4 load(const float* frame) { return (F4)_mm_load_ss(frame); }
    static SIMD_INLINE void store(float* frame, F4 v) { _mm_store_ss(frame, (__m128)v); }
    static constexpr std::int32_t channels = 1;
};

// The group of table position (group, layout): QuadGroup, StereoGroup or MonoGroup. Layouts that
// load alike share one instance.
template <std::int32_t G, std::int32_t Layout> struct GroupAt
{
    using type = QuadGroup<Layout>;
};
template <std::int32_t Layout> struct GroupAt<1, Layout>
{
    using type = StereoGroup<Layout == 2>;
};
template <std::int32_t Layout> struct GroupAt<2, Layout>
{
    using type = MonoGroup;
};

// A buffer read one value per frame (its first channel), constant or signal alike.
struct Scalars
{
    explicit Scalars(const AudioBuffer* b) : data(b->data()), stride(b->stride) {}
    SIMD_INLINE float operator[](std::uint32_t i) const { return data[std::size_t(i) * stride]; }
    const float* data;
    std::int32_t stride;
};

// The frame's step coefficients, broadcast.
struct StepCoefficients
{
    SIMD_INLINE StepCoefficients(float g, float k, float a)
        : ag(splat(a * g)), a2(splat(2.0f * a)), kga2(splat((k + g) * (2.0f * a))), a(splat(a))
    {
    }
    F4 ag, a2, kga2, a;
};

SIMD_INLINE void step(F4 s, F4& b, F4& l, const StepCoefficients& c)
{
    const F4 w = s - splat(2.0f) * l;
    const F4 lNew = l + (c.ag * w + b * c.a2);
    const F4 bNew = b + (w * c.a - c.kga2 * b);
    l = lNew;
    b = bNew;
}

// The limiter after a frame's first step: scales the integrators by the limit gain f the previous
// frame left and returns the next frame's, max(0.1, 1 - b^2 x limitScale), a NaN passing through.
SIMD_INLINE F4 limit(F4& b, F4& l, F4 f, float limitScale)
{
    b = b * f;
    l = l * f;
    return maximum(splat(0.1f), splat(1.0f) - (b * b) * splat(limitScale));
}

template <Mix M> SIMD_INLINE F4 mixOf(F4 u, F4 k, F4 b, F4 l)
{
    if constexpr (M == Mix::lowpass)
        return l;
    else if constexpr (M == Mix::highpass)
        return u - (k * b + l);
    else if constexpr (M == Mix::bandpass)
        return b;
    else if constexpr (M == Mix::notch)
        return u - k * b;
    else // allpass: 1 - 2k x the band response, flat in magnitude
        return u - (k + k) * b;
}

// Two-pole, plain or soft-limited: S steps per frame from the same input sum, the limiter (when
// Limited) after the first.
template <class Group, Mix M, std::int32_t S, bool Limited> void twoPole(const Slice& slice)
{
    float* st = slice.state;
    F4 u1 = load<F4>(st), b = load<F4>(st + 4), l = load<F4>(st + 8), f = load<F4>(st + 12);
    const float* x = slice.input->data();
    const std::int32_t xs = slice.input->stride;
    float* out = slice.output->data();
    const Scalars g(slice.g), k(slice.k), a(slice.a), ls(slice.limitScale);
    for (std::uint32_t i = 0; i < slice.frames; ++i) {
        const F4 u = Group::load(x + std::size_t(i) * xs);
        const float kv = k[i];
        const StepCoefficients c(g[i], kv, a[i]);
        const F4 s = u + u1;
        step(s, b, l, c);
        F4 fNext = f;
        if constexpr (Limited)
            fNext = limit(b, l, f, ls[i]);
        for (std::int32_t n = 1; n < S; ++n)
            step(s, b, l, c);
        Group::store(out + std::size_t(i) * Group::channels, mixOf<M>(u, splat(kv), b, l));
        u1 = u;
        f = fNext;
    }
    store(st, u1);
    store(st + 4, b);
    store(st + 8, l);
    store(st + 12, f);
}

// Bell: one step per frame on the input scaled by bellMix; the output adds the band to the
// unscaled input.
template <class Group, bool Limited> void bellLoop(const Slice& slice)
{
    float* st = slice.state;
    F4 u1 = load<F4>(st), b = load<F4>(st + 4), l = load<F4>(st + 8), f = load<F4>(st + 12);
    const float* x = slice.input->data();
    const std::int32_t xs = slice.input->stride;
    float* out = slice.output->data();
    const Scalars g(slice.g), k(slice.k), a(slice.a), mix(slice.bellMix), ls(slice.limitScale);
    for (std::uint32_t i = 0; i < slice.frames; ++i) {
        const F4 u = Group::load(x + std::size_t(i) * xs);
        const F4 us = splat(mix[i]) * u;
        const StepCoefficients c(g[i], k[i], a[i]);
        step(us + u1, b, l, c);
        if constexpr (Limited)
            f = limit(b, l, f, ls[i]);
        Group::store(out + std::size_t(i) * Group::channels, u + b);
        u1 = us;
    }
    store(st, u1);
    store(st + 4, b);
    store(st + 8, l);
    store(st + 12, f);
}

// Shelves: damping 1, the gain applied in the output mix; the limit gain is left alone.
template <class Group, Mix M, std::int32_t S> void shelf(const Slice& slice)
{
    float* st = slice.state;
    F4 u1 = load<F4>(st), b = load<F4>(st + 4), l = load<F4>(st + 8);
    const float* x = slice.input->data();
    const std::int32_t xs = slice.input->stride;
    float* out = slice.output->data();
    const Scalars g(slice.g), a(slice.a), gain(slice.gain);
    for (std::uint32_t i = 0; i < slice.frames; ++i) {
        const F4 u = Group::load(x + std::size_t(i) * xs);
        const StepCoefficients c(g[i], 1.0f, a[i]);
        const F4 s = u + u1;
        for (std::int32_t n = 0; n < S; ++n)
            step(s, b, l, c);
        const F4 boost = splat(gain[i] - 1.0f);
        if constexpr (M == Mix::loshelf)
            Group::store(out + std::size_t(i) * Group::channels, u + boost * (l + b));
        else
            Group::store(out + std::size_t(i) * Group::channels, u + boost * ((u - (b + l)) + b));
        u1 = u;
    }
    store(st, u1);
    store(st + 4, b);
    store(st + 8, l);
}

// One cascade of two stages for a pair of channels: lanes 0 and 1 are stage 1 of the pair, lanes 2
// and 3 stage 2, which filters stage 1's output of the previous frame (vector y).
struct CascadePair
{
    F4 u1, b, l, f, y;
    SIMD_INLINE void loadFrom(const float* st)
    {
        u1 = load<F4>(st);
        b = load<F4>(st + 4);
        l = load<F4>(st + 8);
        f = load<F4>(st + 12);
        y = load<F4>(st + 16);
    }
    SIMD_INLINE void storeTo(float* st) const
    {
        store(st, u1);
        store(st + 4, b);
        store(st + 8, l);
        store(st + 12, f);
        store(st + 16, y);
    }
    // One frame for input channels x0, x1; returns the stage outputs of the four lanes.
    template <Mix M, std::int32_t S>
    SIMD_INLINE F4 frame(float x0, float x1, const StepCoefficients& c, F4 ks, float limitScale)
    {
        const F4 u = F4{x0, x1, y[0], y[1]};
        const F4 s = u + u1;
        step(s, b, l, c);
        const F4 fNext = limit(b, l, f, limitScale);
        for (std::int32_t n = 1; n < S; ++n)
            step(s, b, l, c);
        const F4 out = mixOf<M>(u, ks, b, l);
        u1 = u;
        y = out;
        f = fNext;
        return out;
    }
};

// Lowpass24, highpass24, bandpass12: two stages of the mix in series per channel, always limited,
// with the square root of the damping in each. Channels 0 and 1 run in the state's first five
// vectors (two channels: stage 1 in lanes 0 and 1, stage 2 in lanes 2 and 3; one channel: lanes 0
// and 2, lanes 1 and 3 from zero input), channels 2 and 3 of the four-channel group in the next
// five.
template <class Group, Mix M, std::int32_t S> void cascade(const Slice& slice)
{
    constexpr bool quad = Group::channels == 4;
    float* st = slice.state;
    CascadePair front, back;
    front.loadFrom(st);
    if constexpr (quad)
        back.loadFrom(st + 20);
    const float* x = slice.input->data();
    const std::int32_t xs = slice.input->stride;
    float* out = slice.output->data();
    const Scalars g(slice.g), k(slice.k), a(slice.a), ls(slice.limitScale);
    for (std::uint32_t i = 0; i < slice.frames; ++i) {
        const F4 u = Group::load(x + std::size_t(i) * xs);
        const float kv = k[i];
        const float ksv = kv > 0.0f ? std::sqrt(kv) : 0.0f;
        const StepCoefficients c(g[i], ksv, a[i]);
        const F4 ks = splat(ksv);
        const F4 o01 = front.frame<M, S>(u[0], u[1], c, ks, ls[i]);
        if constexpr (quad) {
            const F4 o23 = back.frame<M, S>(u[2], u[3], c, ks, ls[i]);
            Group::store(out + std::size_t(i) * Group::channels,
                         __builtin_shufflevector(o01, o23, 2, 3, 6, 7));
        } else {
            Group::store(out + std::size_t(i) * Group::channels,
                         __builtin_shufflevector(o01, o01, 2, 3, 0, 1));
        }
    }
    front.storeTo(st);
    if constexpr (quad)
        back.storeTo(st + 20);
}

// The loop of table position `index`, or none.
template <std::int32_t Index> constexpr FrameLoop loopAt()
{
    constexpr std::int32_t steps = Index % 4 + 1;
    constexpr auto mix = Mix(Index / 4 % mixCount);
    constexpr auto family = Family(Index / (4 * mixCount) % familyCount);
    constexpr std::int32_t layout = Index / (4 * mixCount * familyCount) % inputLayouts;
    constexpr std::int32_t group = Index / (4 * mixCount * familyCount * inputLayouts);
    using Group = typename GroupAt<group, layout>::type;
    constexpr bool twoPoleMix = mix <= Mix::allpass;
    constexpr bool cascadeMix = mix == Mix::lowpass || mix == Mix::highpass || mix == Mix::bandpass;
    if constexpr (family == Family::plain && twoPoleMix)
        return &twoPole<Group, mix, steps, false>;
    else if constexpr (family == Family::limited && twoPoleMix)
        return &twoPole<Group, mix, steps, true>;
    else if constexpr (family == Family::bell && mix == Mix::bell && steps == 1)
        return &bellLoop<Group, false>;
    else if constexpr (family == Family::limitedBell && mix == Mix::bell && steps == 1)
        return &bellLoop<Group, true>;
    else if constexpr (family == Family::shelf && (mix == Mix::loshelf || mix == Mix::hishelf))
        return &shelf<Group, mix, steps>;
    else if constexpr (family == Family::cascade && cascadeMix && steps >= 2)
        return &cascade<Group, mix, steps>;
    else
        return nullptr;
}

template <std::size_t... Index> constexpr LoopTable tableOf(std::index_sequence<Index...>)
{
    return {{loopAt<std::int32_t(Index)>()...}};
}

} // namespace

const LoopTable loops = tableOf(std::make_index_sequence<loopCount>{});

} // namespace engine::svf::SIMD_LEVEL_NS
