#pragma once
// Per-level bodies and dispatch tables of the exponential (Exp.cpp).

#include "signal/vecmath/Operation.h"

SIMD_DECLARE_LEVELS(simd::FloatOp, exp32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, exp32)
SIMD_DECLARE_LEVELS(simd::FloatOp, exp32Precise)

// The special-argument routines, reachable for tests (each level has its own copy).
namespace simd::level0 {
FloatElementRoutine simdExp32FastElement, simdExp32Element, simdExp32PreciseElement;
}
namespace simd::level5 {
FloatSpecialRoutine simdExpSpecial;
}
