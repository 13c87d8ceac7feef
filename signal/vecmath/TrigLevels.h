#pragma once
// Per-level bodies and dispatch tables of the cosine, sine and tangent (see LevelDispatch.h):
// tests force a level through simd::dispatch::<name>[level].

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/Operation.h"

SIMD_DECLARE_LEVELS(simd::DoubleOp, cos64)
SIMD_DECLARE_LEVELS(simd::FloatOp, cos32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, cos32)
SIMD_DECLARE_LEVELS(simd::FloatOp, cos32Precise)
SIMD_DECLARE_LEVELS(simd::FloatOp, sin32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, sin32)
SIMD_DECLARE_LEVELS(simd::FloatOp, sin32Precise)
SIMD_DECLARE_LEVELS(simd::FloatOp, tan32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, tan32)
SIMD_DECLARE_LEVELS(simd::FloatOp, tan32Precise)
