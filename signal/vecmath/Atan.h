#pragma once
// Per-level bodies and dispatch tables of the arctangent (Atan.cpp).

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/Operation.h"

SIMD_DECLARE_LEVELS(simd::FloatOp, atan32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, atan32)
SIMD_DECLARE_LEVELS(simd::FloatOp, atan32Precise)

namespace simd::level0 {
// The element routine of simdAtan32 (LA): +-infinity gives +-pi/2, anything else the formula.
FloatElementRoutine simdAtan32Element;
} // namespace simd::level0
namespace simd::level5 {
// The special routine of the three level-5 grades: tiny, huge, infinite and NaN arguments.
FloatSpecialRoutine simdAtanSpecial;
} // namespace simd::level5
