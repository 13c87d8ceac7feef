#pragma once
// Per-level bodies and dispatch tables of the hyperbolic tangent (Tanh.cpp).

#include "signal/vecmath/Operation.h"

SIMD_DECLARE_LEVELS(simd::FloatOp, tanh32Fast)
SIMD_DECLARE_LEVELS(simd::FloatOp, tanh32)
SIMD_DECLARE_LEVELS(simd::FloatOp, tanh32Precise)
