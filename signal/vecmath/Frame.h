#pragma once
// The frame every vector-math operation runs in: argument checks, the floating-point mode
// guard of levels 0 to 4, the blocked main loop with its tail, and the hand-off of special
// elements to a scalar routine. A kind supplies a kernel (see Exp.cpp for the pattern):
//
// Levels 0 to 4, runBlocked<Kernel>(src, dst, len):
//   using F = ...;                          // lanes of one block (B = Lanes<F>::count)
//   static bool special(F x);               // does the block need the element routine?
//   template <class V> static V ordinary(V x); // the vector formula, lane by lane
//   static void element(std::int32_t i, const float* src, float* dst, std::int32_t* status);
//                                           // the special-argument routine: writes dst[i]
//                                           // and stores its code (if any) into *status
// Blocks with a special lane go element by element through `element`, in index order; the
// tail (len mod B) always does. F is normally Native (one register per step). Where the block
// is observable, because the element routine gives ordinary elements other bits than the
// vector formula (as the accurate cosine does), F must be the kind's own block width.
//
// Level 5, runLevel5<Kernel>(src, dst, len):
//   using F = ...;
//   template <class V> static V compute(V x, unsigned* attention);
//                                           // vector formula; bit k: lane k needs care
//   static std::int32_t special(const float* x, float* result); // code, 0 for none
// Flagged lanes with a non-zero code go through simdMathErrorHook.
//
// Kinds without special codes (every element handled by the vector formula, e.g. tanh),
// runElementwise<Kernel>(src, dst, len) at any level:
//   using F = ...;
//   template <class V> static V compute(V x);

#include "signal/vecmath/Vec.h"
#include "signal/vecmath/VectorMath.h"

#include <xmmintrin.h>

namespace simd::SIMD_LEVEL_NS {

// Levels 0 to 4 compute with round-to-nearest and denormals kept. If the caller runs with
// flush-to-zero, denormals-are-zero or another rounding (mask 0xE040), the register is
// cleared for the call and restored after, which also drops the flags the call raised;
// otherwise it is left alone and those flags stay visible.
class FpModeGuard
{
public:
    static constexpr unsigned modeBits = 0xE040;
    FpModeGuard() : saved_(_mm_getcsr())
    {
        if (saved_ & modeBits)
            _mm_setcsr(saved_ & ~modeBits);
    }
    ~FpModeGuard()
    {
        if (saved_ & modeBits)
            _mm_setcsr(saved_);
    }
    FpModeGuard(const FpModeGuard&) = delete;
    FpModeGuard& operator=(const FpModeGuard&) = delete;

private:
    unsigned saved_;
};

template <class Kernel> SIMD_INLINE std::int32_t runBlocked(const float* src, float* dst, std::int32_t len)
{
    using F = typename Kernel::F;
    constexpr std::int32_t B = Lanes<F>::count;
    if (dst == nullptr || src == nullptr)
        return status::nullPointer;
    if (len < 1)
        return status::badLength;
    FpModeGuard guard;
    std::int32_t result = status::done;
    std::int32_t i = 0;
    for (; i + B <= len; i += B) {
        const F x = load<F>(src + i);
        if (Kernel::special(x)) {
            for (std::int32_t k = i; k < i + B; ++k)
                Kernel::element(k, src, dst, &result);
        } else {
            store(dst + i, Kernel::ordinary(x));
        }
    }
    for (; i < len; ++i)
        Kernel::element(i, src, dst, &result);
    return result;
}

// One element of a level-5 kernel's tail or flagged lane; returns the element's code.
template <class Kernel>
SIMD_INLINE std::int32_t handOff(std::int32_t index, const float* src, float* dst, float* slot)
{
    const std::int32_t code = Kernel::special(src + index, slot);
    if (code != 0) {
        dst[index] = *slot;
        simdMathErrorHook(code, index, src, src, dst, dst, "");
        *slot = dst[index];
    }
    return code;
}

// The flagged lanes of one level-5 block, out of line so that the common path keeps no
// aligned local block (and no stack realignment) of its own.
template <class Kernel>
[[gnu::noinline]] void attend(std::int32_t i, typename Kernel::F y, unsigned attention, const float* src,
                              float* dst, std::int32_t* result)
{
    using F = typename Kernel::F;
    alignas(64) float local[Lanes<F>::count];
    store(local, y);
    for (; attention != 0; attention &= attention - 1) {
        const int lane = __builtin_ctz(attention);
        if (std::int32_t code = handOff<Kernel>(i + lane, src, dst, &local[lane]))
            *result = code;
    }
    store(dst + i, load<F>(local));
}

template <class Kernel> SIMD_INLINE std::int32_t runLevel5(const float* src, float* dst, std::int32_t len)
{
    using F = typename Kernel::F;
    constexpr std::int32_t B = Lanes<F>::count;
    if (len < 1)
        return status::badLength;
    if (src == nullptr || dst == nullptr)
        return status::nullPointer;
    std::int32_t result = status::done;
    std::int32_t i = 0;
    for (; i + B <= len; i += B) {
        unsigned attention = 0;
        const F y = Kernel::compute(load<F>(src + i), &attention);
        if (attention == 0) {
            store(dst + i, y);
        } else {
            attend<Kernel>(i, y, attention, src, dst, &result);
        }
    }
    for (; i < len; ++i) {
        unsigned attention = 0;
        float y = Kernel::compute(lane0<F4>(src[i]), &attention)[0];
        if (attention & 1) {
            if (std::int32_t code = handOff<Kernel>(i, src, dst, &y))
                result = code;
        }
        dst[i] = y;
    }
    return result;
}

template <class Kernel>
SIMD_INLINE std::int32_t runElementwise(const float* src, float* dst, std::int32_t len)
{
    using F = typename Kernel::F;
    constexpr std::int32_t B = Lanes<F>::count;
#if SIMD_LEVEL == 5
    if (len < 1)
        return status::badLength;
    if (src == nullptr || dst == nullptr)
        return status::nullPointer;
#else
    if (dst == nullptr || src == nullptr)
        return status::nullPointer;
    if (len < 1)
        return status::badLength;
    FpModeGuard guard;
#endif
    std::int32_t i = 0;
    for (; i + B <= len; i += B)
        store(dst + i, Kernel::compute(load<F>(src + i)));
    for (; i < len; ++i)
        dst[i] = Kernel::compute(lane0<F4>(src[i]))[0];
    return status::done;
}

} // namespace simd::SIMD_LEVEL_NS
