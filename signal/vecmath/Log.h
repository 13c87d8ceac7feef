#pragma once
// Per-level bodies and dispatch tables of the natural and decimal logarithms (Log.cpp).

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/Operation.h"

SIMD_DECLARE_LEVELS(simd::FloatOp, ln32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, ln32)
SIMD_DECLARE_LEVELS(simd::FloatOp, ln32Precise)
SIMD_DECLARE_LEVELS(simd::FloatOp, log10_32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, log10_32)
SIMD_DECLARE_LEVELS(simd::FloatOp, log10_32Precise)
