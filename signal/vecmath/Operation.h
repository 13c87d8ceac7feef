#pragma once
// The forms shared by every vector-math kind: the public operation and the two shapes of
// special-argument routine (see Frame.h).

#include "signal/dispatch/LevelDispatch.h"

#include <cstdint>

namespace simd {

using FloatOp = std::int32_t(const float* src, float* dst, std::int32_t len);
using DoubleOp = std::int32_t(const double* src, double* dst, std::int32_t len);

// Levels 0 to 4: writes dst[index] from src[index]; a raised code goes into *status.
using FloatElementRoutine = void(std::int32_t index, const float* src, float* dst, std::int32_t* status);

// Level 5: writes *result from *x and returns the element's code (0 for none).
using FloatSpecialRoutine = std::int32_t(const float* x, float* result);

} // namespace simd

// The public entry of a float operation: SIMD_FLOAT_ENTRY(simdExp32, exp32) after
// SIMD_DEFINE_DISPATCH(simd::FloatOp, exp32).
#define SIMD_FLOAT_ENTRY(entry, name)                                                                        \
    SIMD_DISPATCH_ENTRY(std::int32_t, entry, name, (const float* src, float* dst, std::int32_t len),         \
                        (src, dst, len))
