#pragma once
// Main loops of the cosine, sine and tangent: runTrig for levels 0 to 4 (and the level-5 HA
// tangent, which keeps that form), runTrigLevel5 for the other level-5 bodies; and the lane
// tests and helpers their kernels share. Included only by level sources.
//
// The trigonometric kinds differ from Frame.h's runBlocked in two ways: a block with a special
// lane goes whole to the accurate element routine (which then also computes its ordinary
// elements, more accurately than the formula), and a tail element that is not special takes
// the formula lane by lane (a tail without special elements in whole registers). A kernel K
// provides
//   using F = ...;                     one register of lanes (float or double)
//   using T = float or double;
//   static constexpr int vectors;      registers per block
//   static constexpr bool floatModes;  float operations: pointers checked first, FP mode guard;
//                                      the double cosine: length first, caller's modes
//   static std::int32_t blockedEnd(std::int32_t len);  elements before it go in blocks
//   static bool special(F x);          does the block go to the element routine (any register)?
//   static F ordinary(F x);            the vector formula, lane by lane
//   static void element(std::int32_t i, const T* src, T* dst, std::int32_t* status);
// and may set `static constexpr bool prefetchNext` to prefetch the block after the current one.
// A kernel that sets `static constexpr bool pipelined = true` splits its formula in two,
//   using Partial = ...;               the state between the halves
//   static Partial begin(F x);         the first half (ordinary(x) is finish(begin(x)))
//   static F finish(Partial p);        the second half
// and its ordinary blocks run software-pipelined (see trigOrdinaryBlocks).

#include "signal/vecmath/Frame.h"
#include "signal/vecmath/Vec.h"
#include "signal/vecmath/VectorMath.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace simd::SIMD_LEVEL_NS {

namespace trig {

typedef double D2 __attribute__((vector_size(16)));

template <class F> using I = typename Lanes<F>::I;
template <class F> using U = typename Lanes<F>::U;
template <class F> using D = typename Lanes<F>::D;

// x with its sign bit flipped where `signBits` has bit 31 set.
template <class F> inline F flipSign(F x, U<F> signBits)
{
    return floatsOf<F>(bitsOf<F>(x) ^ signBits);
}
template <class F> inline F absOf(F x)
{
    return floatsOf<F>(bitsOf<F>(x) & 0x7FFFFFFFu);
}
// Lane-wise: a where mask is all ones, else b.
template <class F> inline F choose(U<F> mask, F a, F b)
{
    return floatsOf<F>((mask & bitsOf<F>(a)) | (~mask & bitsOf<F>(b)));
}
// Lane tests of |x| against a bound, each giving the lanes it holds for as bits (bit k: lane k).
// The predicate is part of the name, and every test is quiet, so that no level raises a flag for
// a quiet NaN: levels 0 to 4 compare the bit patterns as integers (patterns of magnitudes order
// as the magnitudes do, and a NaN's lies above the infinity's); level 5 uses AVX's quiet
// predicates, which flag a signalling NaN only, as the arithmetic on that lane does at every level.
//   lanesAbove(x, bound)          |x| > bound; a NaN lane is not set
//   lanesAboveOrNaN(x, bound)     |x| > bound, or x a NaN
//   lanesAtLeastOrNaN(x, bound)   doubles: |x| >= bound, or x a NaN; the low 32 bits of the
//                                 bound's pattern must be 0, so that the high words decide

// The sign bits of the 32-bit lanes of v.
template <class V> inline unsigned signBits32(V v)
{
    constexpr int quarters = sizeof(V) / 16;
    __m128 q[quarters];
    __builtin_memcpy(q, &v, sizeof v);
    unsigned mask = 0;
    for (int k = 0; k < quarters; ++k)
        mask |= unsigned(_mm_movemask_ps(q[k])) << (4 * k);
    return mask;
}

#ifdef __AVX__
// |x| against the bound by one of AVX's comparison predicates, as lane bits.
template <int predicate, class F> inline unsigned avxLanes(F x, float bound)
{
    return unsigned(_mm256_movemask_ps(
        _mm256_cmp_ps(__builtin_bit_cast(__m256, absOf<F>(x)), _mm256_set1_ps(bound), predicate)));
}
#endif

template <class F> inline unsigned lanesAbove(F x, float bound)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return avxLanes<_CMP_GT_OQ>(x, bound);
#endif
    const I<F> magnitude = magnitudeBits(x);
    return signBits32((magnitude > std::int32_t(bits32(bound))) & (magnitude <= 0x7F800000));
}

template <class F> inline unsigned lanesAboveOrNaN(F x, float bound)
{
#ifdef __AVX__
    if constexpr (sizeof(F) == 32)
        return avxLanes<_CMP_NLE_UQ>(x, bound);
#endif
    return signBits32(magnitudeBits(x) > std::int32_t(bits32(bound)));
}

template <class V> inline unsigned lanesAbove(V x, double bound)
{
#ifdef __AVX__
    if constexpr (sizeof(V) == 32) {
        const __m256d a = _mm256_and_pd(__builtin_bit_cast(__m256d, x),
                                        _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
        return unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a, _mm256_set1_pd(bound), _CMP_GT_OQ)));
    }
#endif
    constexpr int lanes = sizeof(V) / 8;
    unsigned mask = 0;
    for (int k = 0; k < lanes; ++k) {
        const std::uint64_t magnitude = bits64(x[k]) & 0x7FFFFFFFFFFFFFFFull;
        mask |= unsigned(magnitude > bits64(bound) && magnitude <= 0x7FF0000000000000ull) << k;
    }
    return mask;
}

template <class V> inline unsigned lanesAtLeastOrNaN(V x, double bound)
{
    // Each double is two 32-bit lanes, its high word the odd one.
    using Words = std::conditional_t<sizeof(V) == 16, I4, I8>;
    const Words magnitude = __builtin_bit_cast(Words, x) & std::int32_t(0x7FFFFFFF);
    const unsigned words = signBits32(magnitude >= std::int32_t(bits64(bound) >> 32));
    unsigned mask = 0;
    for (int k = 0; k < int(sizeof(V) / 8); ++k)
        mask |= ((words >> (2 * k + 1)) & 1u) << k;
    return mask;
}

// A cosine or sine reduced to r, with r' = r with the half turn's sign (float grades), or r in
// double with that sign apart (HA): the state between the two halves of a kernel.
template <class F> struct Reduced
{
    F r, rp;
};
template <class F> struct ReducedD
{
    D<F> r;
    U<F> oddSign;
};

// x - n (c1 + c2 + ...) in the split constants' order, ((x - n c1) - n c2) - ..., and r'.
template <class F, class... C> inline Reduced<F> reducedBy(F x, F n, U<F> oddSign, const C&... c)
{
    ((x = x - n * F(c)), ...);
    return {x, flipSign<F>(x, oddSign)};
}

// RCPPS in every lane: relative error at most 1.5 * 2^-12; its exact results are the
// processor's, so they agree across levels on one processor, not across processors.
template <class F> inline F reciprocalEstimate(F x)
{
    constexpr int quarters = sizeof(F) / 16;
    __m128 q[quarters];
    __builtin_memcpy(q, &x, sizeof x);
    for (int k = 0; k < quarters; ++k)
        q[k] = _mm_rcp_ps(q[k]);
    F r;
    __builtin_memcpy(&r, q, sizeof r);
    return r;
}

#ifdef __AVX__
inline F8 reciprocalEstimate(F8 x)
{
    return __builtin_bit_cast(F8, _mm256_rcp_ps(__builtin_bit_cast(__m256, x)));
}
#endif

} // namespace trig

// Unaligned loads and stores through an under-aligned vector type, which the compiler turns
// into plain unaligned moves (a memcpy of a wide vector goes through the stack).
template <class V, class T> struct Unaligned
{
    typedef T type __attribute__((vector_size(sizeof(V)), aligned(alignof(T)), may_alias));
};
template <class V, class T> inline V loadLanes(const T* p)
{
    return (V) * reinterpret_cast<const typename Unaligned<V, T>::type*>(p);
}
template <class V, class T> inline void storeLanes(T* p, V v)
{
    *reinterpret_cast<typename Unaligned<V, T>::type*>(p) = (typename Unaligned<V, T>::type)v;
}

template <class V, class T> inline V firstLane(T x)
{
    V v = {};
    v[0] = x;
    return v;
}

// The elements of a block with a special lane, in index order, out of line: the block loop
// then calls nothing, so its constants stay in registers.
template <class K>
[[gnu::noinline]] void trigBlockElements(std::int32_t i, std::int32_t count, const typename K::T* src,
                                         typename K::T* dst, std::int32_t* result)
{
    for (std::int32_t k = i; k < i + count; ++k)
        K::element(k, src, dst, result);
}

// Tail elements i to len - 1 when none is special: whole registers in place, then the last few
// in a register padded with the last element, so the padding raises no flag the elements do not.
template <class K>
inline void trigTailOrdinary(const typename K::T* src, typename K::T* dst, std::int32_t i, std::int32_t len)
{
    using F = typename K::F;
    using T = typename K::T;
    constexpr std::int32_t L = sizeof(F) / sizeof(T);
    for (; i + L <= len; i += L)
        storeLanes(dst + i, K::ordinary(loadLanes<F>(src + i)));
    if (i == len)
        return;
    T in[L], out[L];
    const std::int32_t count = len - i;
    for (std::int32_t k = 0; k < L; ++k)
        in[k] = src[i + (k < count ? k : count - 1)];
    storeLanes(out, K::ordinary(loadLanes<F>(in)));
    for (std::int32_t k = 0; k < count; ++k)
        dst[i + k] = out[k];
}

template <class K>
constexpr bool pipelinedKernel = [] {
    if constexpr (requires { K::pipelined; })
        return K::pipelined;
    return false;
}();

// Blocks from i on, software-pipelined: the first half of block i + 1 is issued beside the
// second half of block i, so the scheduler holds work whose inputs are ready instead of one
// long chain. Runs while a block fits before `end` and plain(at, x), which loads the block at
// `at` into x, holds for it; returns the first block not run.
template <class K, class Plain>
inline std::int32_t trigPipelinedBlocks(typename K::T* dst, std::int32_t i, std::int32_t end, Plain plain)
{
    using F = typename K::F;
    using T = typename K::T;
    using P = typename K::Partial;
    constexpr int N = K::vectors;
    constexpr std::int32_t L = sizeof(F) / sizeof(T);
    constexpr std::int32_t B = N * L;
    F x[N];
    if (i > end - B || !plain(i, x))
        return i;
    P p[N];
    for (int k = 0; k < N; ++k)
        p[k] = K::begin(x[k]);
    for (;;) {
        const std::int32_t next = i + B;
        const bool stop = next > end - B || !plain(next, x);
        P q[N];
        if (!stop)
            for (int k = 0; k < N; ++k)
                q[k] = K::begin(x[k]);
        for (int k = 0; k < N; ++k)
            storeLanes(dst + i + k * L, K::finish(p[k]));
        if (stop)
            return next;
        for (int k = 0; k < N; ++k)
            p[k] = q[k];
        i = next;
    }
}

// Blocks from i on up to `end` while none has a special lane; returns where it stopped (the
// special block's start, or `end`). Free of calls, so that the kernel's constants stay in
// registers for the whole run instead of being rebuilt per block; trigOrdinaryBlocks is its
// out-of-line copy.
template <class K>
inline std::int32_t trigOrdinaryRun(const typename K::T* src, typename K::T* dst, std::int32_t i,
                                    std::int32_t end)
{
    using F = typename K::F;
    using T = typename K::T;
    constexpr int N = K::vectors;
    constexpr std::int32_t L = sizeof(F) / sizeof(T);
    constexpr std::int32_t B = N * L;
    if constexpr (pipelinedKernel<K>) {
        return trigPipelinedBlocks<K>(dst, i, end, [&](std::int32_t at, F(&x)[N]) {
            if constexpr (requires { K::prefetchNext; }) {
                if (K::prefetchNext)
                    __builtin_prefetch(src + at + B, 0, 0);
            }
            bool special = false;
            for (int k = 0; k < N; ++k) {
                x[k] = loadLanes<F>(src + at + k * L);
                special |= K::special(x[k]);
            }
            return !special;
        });
    }
    for (; i < end; i += B) {
        F x[N];
        bool special = false;
        for (int k = 0; k < N; ++k) {
            x[k] = loadLanes<F>(src + i + k * L);
            special |= K::special(x[k]);
        }
        if constexpr (requires { K::prefetchNext; }) {
            if (K::prefetchNext)
                __builtin_prefetch(src + i + B, 0, 0); // the next line, non-temporal
        }
        if (special)
            break;
        for (int k = 0; k < N; ++k)
            storeLanes(dst + i + k * L, K::ordinary(x[k]));
    }
    return i;
}

template <class K>
[[gnu::noinline]] std::int32_t trigOrdinaryBlocks(const typename K::T* src, typename K::T* dst,
                                                  std::int32_t i, std::int32_t end)
{
    return trigOrdinaryRun<K>(src, dst, i, end);
}

// The loop from i on, where trigOrdinaryBlocks stopped short of len: blocks with a special
// lane, the ordinary blocks after them, and the tail. Out of line, so that the common call,
// blocks only and none special, stays a small frame around one call.
template <class K>
[[gnu::noinline]] std::int32_t trigLoopFrom(const typename K::T* src, typename K::T* dst, std::int32_t i,
                                            std::int32_t len)
{
    using F = typename K::F;
    using T = typename K::T;
    constexpr std::int32_t B = K::vectors * (sizeof(F) / sizeof(T));
    std::int32_t result = status::done;
    const std::int32_t end = K::blockedEnd(len);
    while (i < end) {
        trigBlockElements<K>(i, B, src, dst, &result);
        i = trigOrdinaryBlocks<K>(src, dst, i + B, end);
    }
    if (i == len)
        return result;
    bool tailSpecial = false;
    for (std::int32_t k = i; k < len; ++k)
        tailSpecial |= K::special(firstLane<F>(src[k]));
    if (!tailSpecial) {
        trigTailOrdinary<K>(src, dst, i, len);
        return result;
    }
    for (; i < len; ++i) {
        const F x = firstLane<F>(src[i]);
        if (K::special(x)) {
            trigBlockElements<K>(i, 1, src, dst, &result);
        } else {
            dst[i] = K::ordinary(x)[0];
        }
    }
    return result;
}

// The whole loop: the ordinary blocks from the start in this frame, which keeps no register
// across a call, and the rest (a special block or the tail) by a tail call.
template <class K>
[[gnu::noinline]] std::int32_t trigLoop(const typename K::T* src, typename K::T* dst, std::int32_t len)
{
    const std::int32_t i = trigOrdinaryRun<K>(src, dst, 0, K::blockedEnd(len));
    if (i == len)
        return status::done;
    return trigLoopFrom<K>(src, dst, i, len);
}

template <class K>
[[gnu::noinline]] std::int32_t trigLoopGuarded(const typename K::T* src, typename K::T* dst, std::int32_t len)
{
    FpModeGuard guard;
    return trigLoop<K>(src, dst, len);
}

template <class K> inline std::int32_t runTrig(const typename K::T* src, typename K::T* dst, std::int32_t len)
{
    if constexpr (K::floatModes) {
        if (dst == nullptr || src == nullptr)
            return status::nullPointer;
        if (len < 1)
            return status::badLength;
        // Under the caller's modes unless they flush or round otherwise (FpModeGuard).
        if (_mm_getcsr() & FpModeGuard::modeBits)
            return trigLoopGuarded<K>(src, dst, len);
        return trigLoop<K>(src, dst, len);
    } else {
        if (len < 1)
            return status::badLength;
        if (src == nullptr || dst == nullptr)
            return status::nullPointer;
        return trigLoop<K>(src, dst, len);
    }
}

// Level-5 blocks starting at i up to `last` while none needs attention; returns where it
// stopped. Free of calls, like trigOrdinaryRun; trigLevel5Blocks is its out-of-line copy.
template <class K>
inline std::int32_t trigLevel5Run(const typename K::T* src, typename K::T* dst, std::int32_t i,
                                  std::int32_t last)
{
    using F = typename K::F;
    using T = typename K::T;
    constexpr int N = K::vectors;
    constexpr std::int32_t L = sizeof(F) / sizeof(T);
    constexpr std::int32_t B = N * L;
    const auto load = [&](std::int32_t at, F(&x)[N]) {
        for (int k = 0; k < N; ++k)
            x[k] = loadLanes<F>(src + at + k * L);
    };
    if constexpr (pipelinedKernel<K>) {
        // Runs of plain blocks pipelined; a block that is not plain goes through compute alone.
        const auto plain = [&](std::int32_t at, F(&x)[N]) {
            load(at, x);
            bool all = true;
            for (int k = 0; k < N; ++k)
                all &= K::plain(x[k]); // every test made, for its flags
            return all;
        };
        while ((i = trigPipelinedBlocks<K>(dst, i, last + B, plain)) <= last) {
            F x[N], y[N];
            load(i, x);
            unsigned attention = 0;
            K::template compute<N>(x, y, &attention);
            if (attention != 0)
                return i;
            for (int k = 0; k < N; ++k)
                storeLanes(dst + i + k * L, y[k]);
            i += B;
        }
        return i;
    }
    for (; i <= last; i += B) {
        F x[N], y[N];
        load(i, x);
        unsigned attention = 0;
        K::template compute<N>(x, y, &attention);
        if (attention != 0)
            break;
        for (int k = 0; k < N; ++k)
            storeLanes(dst + i + k * L, y[k]);
    }
    return i;
}

template <class K>
[[gnu::noinline]] std::int32_t trigLevel5Blocks(const typename K::T* src, typename K::T* dst, std::int32_t i,
                                                std::int32_t last)
{
    return trigLevel5Run<K>(src, dst, i, last);
}

// The level-5 loop from i on, where the blocks stopped short of len: a block with a lane that
// needs attention, the blocks after it, and the tail one element at a time. Out of line, as
// trigLoopFrom.
template <class K>
[[gnu::noinline]] std::int32_t trigLevel5From(const typename K::T* src, typename K::T* dst, std::int32_t i,
                                              std::int32_t len)
{
    using F = typename K::F;
    using T = typename K::T;
    constexpr int N = K::vectors;
    constexpr std::int32_t L = sizeof(F) / sizeof(T);
    constexpr std::int32_t B = N * L;
    std::int32_t result = status::done;
    const auto handOffLane = [&](std::int32_t index, T* slot) {
        const std::int32_t code = K::special(src + index, slot);
        if (code != 0) {
            dst[index] = *slot;
            simdMathErrorHook(code, index, src, src, dst, dst, "");
            *slot = dst[index];
            result = code;
        }
    };
    while (i <= len - B) {
        // The block that needs attention, computed again (the same values) and handed off.
        F x[N], y[N];
        for (int k = 0; k < N; ++k)
            x[k] = loadLanes<F>(src + i + k * L);
        unsigned attention = 0;
        K::template compute<N>(x, y, &attention);
        alignas(64) T local[B];
        for (int k = 0; k < N; ++k)
            storeLanes(local + k * L, y[k]);
        for (; attention != 0; attention &= attention - 1) {
            const int lane = __builtin_ctz(attention);
            handOffLane(i + lane, &local[lane]);
        }
        for (std::int32_t k = 0; k < B; ++k)
            dst[i + k] = local[k];
        i = trigLevel5Blocks<K>(src, dst, i + B, len - B);
    }
    for (; i < len; ++i) {
        F x[1] = {firstLane<F>(src[i])};
        F y[1];
        unsigned attention = 0;
        K::template compute<1>(x, y, &attention);
        T r = y[0][0];
        if (attention & 1)
            handOffLane(i, &r);
        dst[i] = r;
    }
    return result;
}

// The whole level-5 loop: blocks from the start in a frame that keeps no register across a
// call, the rest by a tail call.
template <class K>
[[gnu::noinline]] std::int32_t trigLevel5Loop(const typename K::T* src, typename K::T* dst, std::int32_t len)
{
    constexpr std::int32_t B = K::vectors * std::int32_t(sizeof(typename K::F) / sizeof(typename K::T));
    const std::int32_t i = trigLevel5Run<K>(src, dst, 0, len - B);
    if (i == len)
        return status::done;
    return trigLevel5From<K>(src, dst, i, len);
}

// Level-5 loop (float or double lanes), the shape of Frame.h's runLevel5 with a block of
// K::vectors registers. K provides F, T, `vectors`,
//   template <int N> static void compute(const F (&x)[N], F (&y)[N], unsigned* attention)
//       the block in vector form; bit k of *attention: lane k needs the special routine;
//   static std::int32_t special(const T* x, T* result)  the lane's code, 0 for none;
// and, to have its plain blocks software-pipelined, `pipelined`, Partial, begin and finish as
// at levels 0 to 4, and static bool plain(F x): the register takes the formula (compute would
// give finish(begin(x)) for it).
template <class K>
inline std::int32_t runTrigLevel5(const typename K::T* src, typename K::T* dst, std::int32_t len)
{
    if (len < 1)
        return status::badLength;
    if (src == nullptr || dst == nullptr)
        return status::nullPointer;
    return trigLevel5Loop<K>(src, dst, len);
}

// The infinity case of the element routines of levels 0 to 4: the NaN, code 19 and the hook.
template <class T>
inline void trigDomainError(std::int32_t i, const T* src, T* dst, std::int32_t* status, T nan,
                            const char* name)
{
    dst[i] = nan;
    simdMathErrorHook(status::domainError, i, src, src, dst, dst, name);
    *status = status::domainError;
}

} // namespace simd::SIMD_LEVEL_NS
