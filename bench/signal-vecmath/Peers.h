#pragma once
// The peers of the vector-math benchmark, wrapped as array functions like ours:
// dst[i] = f(src[i]) for i < n (n a multiple of 8).

#include <cstdint>

namespace peers {

using ArrayFn = void(const float* src, float* dst, std::int32_t n);

ArrayFn glibcExpf, glibcTanhf;     // scalar loop
ArrayFn mvecExpfSse, mvecTanhfSse; // libmvec, 4 lanes (_ZGVbN4v_)
ArrayFn mvecExpfAvx, mvecTanhfAvx; // libmvec, 8 lanes AVX (_ZGVcN8v_)
ArrayFn sleefExpfU10Sse2, sleefTanhfU10Sse2, sleefTanhfU35Sse2;
ArrayFn sleefExpfU10Avx, sleefTanhfU10Avx, sleefTanhfU35Avx;

} // namespace peers
