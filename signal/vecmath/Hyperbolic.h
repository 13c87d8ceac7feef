#pragma once
// Per-level bodies and dispatch tables of the hyperbolic cosine and sine (Hyperbolic.cpp).

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/Operation.h"

SIMD_DECLARE_LEVELS(simd::FloatOp, cosh32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, cosh32)
SIMD_DECLARE_LEVELS(simd::FloatOp, cosh32Precise)
SIMD_DECLARE_LEVELS(simd::FloatOp, sinh32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, sinh32)
SIMD_DECLARE_LEVELS(simd::FloatOp, sinh32Precise)

namespace simd::level5 {
// The special routines of the level-5 bodies: large arguments (e^|x|/2 in double precision,
// or an infinity with status 12 from 89.41599273681641 on), infinities and NaN.
FloatSpecialRoutine simdCoshSpecial, simdSinhSpecial;
} // namespace simd::level5
