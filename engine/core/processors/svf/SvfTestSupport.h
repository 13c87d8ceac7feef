/*
 * Reference::run walks a slice frame by frame, sending four lanes through frame or, for the
 * cascade family, two channel pairs through cascadeFrame; both advance the filter with step, limit
 * and mix. The state array outlives the call, so consecutive slices must go to the same Reference
 * in order. Control values and input arrive per frame in FrameValues, and everyKernel supplies the
 * distinct variants to loop over.
 */
#pragma once
// Tests only: the state-variable filter written out scalar, one channel at a time, in float (the
// frame loops' exact operation order, so a loop must equal it bit for bit) and in double (the
// filter the float form approximates).

#include "engine/core/processors/svf/SvfKernels.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace engine::svf::testing {

// One slice's per-frame values as the frame loops read them (constant buffers repeated).
struct FrameValues
{
    // The size of g sets the frame count. A vector the kernel doesn't read may stay empty: gain is
    // read for the shelf, bellMix for the two bells, limitScale for limited, limitedBell and
    // cascade.
    std::vector<float> g, k, a, bellMix, limitScale, gain;
    std::vector<float> input; // four channels per frame, after spreading
};

template <typename T> struct Reference
{
    // Outside the cascade this holds four lanes each of u1 (previous input) at 0, b at 4, l at 8
    // and the limiter factor f at 12. The cascade takes 20 values per pair: those sixteen, then
    // the last frame's four stage outputs.
    T state[stateFloats] = {};

    struct Coefficients
    {
        T ag, a2, kga2, a, k;
    };
    static Coefficients coefficients(T g, T k, T a) { return {a * g, T(2) * a, (k + g) * (T(2) * a), a, k}; }
    static void step(T s, T& b, T& l, const Coefficients& c)
    {
        // Both updates need the old b and l, so neither is stored until lNew and bNew exist.
        const T w = s - T(2) * l;
        const T lNew = l + (c.ag * w + b * c.a2);
        const T bNew = b + (w * c.a - c.kga2 * b);
        l = lNew;
        b = bNew;
    }
    // Applies the factor found one frame earlier and returns the next one, floored at 0.1. With f
    // = 1 and limitScale = 0.1, b = 2 gives 1 - 0.4 = 0.6, while b = 4 gives -0.6 and so 0.1.
    // Zeroed state has f = 0, which clears b and l on the first limited frame and returns 1.
    static T limit(T& b, T& l, T f, T limitScale)
    {
        b = b * f;
        l = l * f;
        const T x = T(1) - (b * b) * limitScale;
        // A NaN x fails the comparison and is returned, so it reaches f and the finite check in
        // run.
        return T(0.1f) > x ? T(0.1f) : x;
    }
    static T mix(Mix m, T u, T k, T b, T l)
    {
        switch (m) {
        case Mix::lowpass:
            return l;
        case Mix::highpass:
            return u - (k * b + l);
        case Mix::bandpass:
            return b;
        case Mix::notch:
            return u - k * b;
        default:
            return u - (k + k) * b;
        }
    }

    // Runs one slice; returns four floats per frame.
    std::vector<T> run(Kernel kernel, const FrameValues& v)
    {
        const std::size_t frames = v.g.size();
        std::vector<T> out(frames * 4);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::int32_t lane = 0; lane < 4; ++lane) {
                if (kernel.family == Family::cascade)
                    continue;
                out[i * 4 + lane] = frame(kernel, v, i, lane);
            }
            if (kernel.family == Family::cascade) {
                for (std::int32_t pair = 0; pair < 2; ++pair) {
                    T outs[4];
                    cascadeFrame(kernel, v, i, pair, outs);
                    // Lanes 2 and 3 carry the second stage, so pair 1 fills channels 2 and 3 from
                    // them.
                    out[i * 4 + 2 * pair] = outs[2];
                    out[i * 4 + 2 * pair + 1] = outs[3];
                }
            }
        }
        // A single non-finite value clears the state of all channels, but only after the slice:
        // out is returned as computed.
        for (const T x : state) {
            if (!std::isfinite(x)) {
                for (T& y : state)
                    y = 0;
                break;
            }
        }
        return out;
    }

    T frame(Kernel kernel, const FrameValues& v, std::size_t i, std::int32_t lane)
    {
        T& u1 = state[lane];
        T& b = state[4 + lane];
        T& l = state[8 + lane];
        T& f = state[12 + lane];
        const T u = v.input[i * 4 + lane];
        const Family family = kernel.family;
        if (family == Family::shelf) {
            const auto c = coefficients(v.g[i], T(1), v.a[i]);
            const T s = u + u1;
            for (std::int32_t n = 0; n < kernel.steps; ++n)
                step(s, b, l, c);
            // A gain of 1 makes boost 0, leaving the input unchanged.
            const T boost = T(v.gain[i]) - T(1);
            u1 = u;
            return kernel.mix == Mix::loshelf ? u + boost * (l + b) : u + boost * ((u - (b + l)) + b);
        }
        const auto c = coefficients(v.g[i], v.k[i], v.a[i]);
        if (family == Family::bell || family == Family::limitedBell) {
            // The scaled input is what u1 keeps, so s adds two inputs each scaled by its own
            // frame's bellMix. Bells take one step whatever kernel.steps is.
            const T us = T(v.bellMix[i]) * u;
            step(us + u1, b, l, c);
            if (family == Family::limitedBell)
                f = limit(b, l, f, v.limitScale[i]);
            u1 = us;
            return u + b;
        }
        const T s = u + u1;
        step(s, b, l, c);
        // Limiting happens once per frame, after the first step and before the repeats, which
        // reuse the same s.
        T fNext = f;
        if (family == Family::limited)
            fNext = limit(b, l, f, v.limitScale[i]);
        for (std::int32_t n = 1; n < kernel.steps; ++n)
            step(s, b, l, c);
        u1 = u;
        f = fNext;
        return mix(kernel.mix, u, c.k, b, l);
    }

    // Channels 2 x pair and 2 x pair + 1 through the two stages; outs gets the four lanes' stage
    // outputs.
    void cascadeFrame(Kernel kernel, const FrameValues& v, std::size_t i, std::int32_t pair, T* outs)
    {
        T* st = state + 20 * pair;
        const T kv = v.k[i];
        // A zero or negative k becomes 0, keeping NaN out of the square root.
        const T ks = kv > 0 ? T(std::sqrt(kv)) : T(0);
        const auto c = coefficients(v.g[i], ks, v.a[i]);
        // The second stage reads the first stage's outputs from the previous frame, so it runs one
        // frame behind and the four lanes stay independent within a frame.
        T u[4] = {T(v.input[i * 4 + 2 * pair]), T(v.input[i * 4 + 2 * pair + 1]), st[16], st[17]};
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            T& u1 = st[lane];
            T& b = st[4 + lane];
            T& l = st[8 + lane];
            T& f = st[12 + lane];
            const T s = u[lane] + u1;
            step(s, b, l, c);
            const T fNext = limit(b, l, f, v.limitScale[i]);
            for (std::int32_t n = 1; n < kernel.steps; ++n)
                step(s, b, l, c);
            outs[lane] = mix(kernel.mix, u[lane], ks, b, l);
            u1 = u[lane];
            f = fNext;
        }
        for (std::int32_t lane = 0; lane < 4; ++lane)
            st[16 + lane] = outs[lane];
    }
};

// Every kernel position of the four-channel group, each once.
inline std::vector<Kernel> everyKernel()
{
    std::vector<Kernel> kernels;
    for (std::int32_t n = 1; n <= 4; ++n)
        for (std::int32_t l : {none, softLimit})
            for (std::int32_t type = 0; type < bypass; ++type) {
                const Kernel k = kernelFor(4, n, l, type);
                // Starting as seen drops combinations without a kernel; the scan then drops
                // repeats of one already listed.
                bool seen = !k.exists();
                for (const Kernel& other : kernels)
                    seen = seen || other == k;
                if (!seen)
                    kernels.push_back(k);
            }
    return kernels;
}

} // namespace engine::svf::testing
