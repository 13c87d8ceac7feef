#pragma once
// Element-wise elementary functions over arrays: dst[i] = f(src[i]) for i in [0, len).
//
// Every operation has the same form and contract. src and dst may be the same array; no
// alignment is required. The result is a status (simd::status):
//   0            done;
//   -8, -6       refused, nothing written: a null pointer, len below 1 (levels 0 to 4 check
//                dst, then src, then len; level 5 and simdCos64 check len first);
//   12, 17, ...  done, and some element raised that code (overflow, underflow, singularity,
//                domain error); the code of the last such element in index order.
// Special elements get their IEEE result one by one and never stop the call.
//
// Grades, fastest first: ...Fast (A11), plain (LA, a few units in the last place) and
// ...Precise (HA, below one unit). Levels 0 to 4 give identical bits and run with
// round-to-nearest and denormals kept whatever the caller's modes (its control register is
// restored on return); level 5 (AVX) has bodies of its own, within the grade's error, and
// runs under the caller's modes. Any thread may call; nothing is kept between calls.

#include "signal/dispatch/SimdDispatch.h"

#include <cstdint>

extern "C" {

// In dispatch-table order.
std::int32_t simdCos64(const double* src, double* dst, std::int32_t len);
std::int32_t simdCos32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdCos32(const float* src, float* dst, std::int32_t len);
std::int32_t simdCos32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdSin32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdSin32(const float* src, float* dst, std::int32_t len);
std::int32_t simdSin32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdTan32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdTan32(const float* src, float* dst, std::int32_t len);
std::int32_t simdTan32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdAtan32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdAtan32(const float* src, float* dst, std::int32_t len);
std::int32_t simdAtan32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdCosh32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdCosh32(const float* src, float* dst, std::int32_t len);
std::int32_t simdCosh32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdSinh32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdSinh32(const float* src, float* dst, std::int32_t len);
std::int32_t simdSinh32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdTanh32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdTanh32(const float* src, float* dst, std::int32_t len);
std::int32_t simdTanh32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdExp32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdExp32(const float* src, float* dst, std::int32_t len);
std::int32_t simdExp32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdLn32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdLn32(const float* src, float* dst, std::int32_t len);
std::int32_t simdLn32Precise(const float* src, float* dst, std::int32_t len);
std::int32_t simdLog10_32Fast(const float* src, float* dst, std::int32_t len);
std::int32_t simdLog10_32(const float* src, float* dst, std::int32_t len);
std::int32_t simdLog10_32Precise(const float* src, float* dst, std::int32_t len);

// Raises the floating-point exception flag that matches `code` (12 overflow, 17 underflow,
// 18 division by zero, 19 invalid) by one discarded operation; other codes do nothing.
// Called for special elements with their index, the argument and result arrays (src and dst
// twice for one-argument functions) and the operation's name (empty at level 5).
void simdMathErrorHook(std::int32_t code, std::int32_t index, const void* argument1, const void* argument2,
                       void* result1, void* result2, const char* name);

} // extern "C"
