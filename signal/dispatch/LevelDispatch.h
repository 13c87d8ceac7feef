#pragma once
// Per-level bodies and their dispatch tables.
//
// A kernel source registered with signal_add_level_sources (signal/CMakeLists.txt) is
// compiled once per level with SIMD_LEVEL set to 0, 2, 3, 4 or 5 and that level's
// instruction-set flags; SIMD_LEVEL_NS names the level's namespace (simd::level0 ...
// simd::level5), so every copy has symbols of its own. Level 1 has no copy: its table entry
// is the level-0 body.
//
// For one operation `exp32` of type `Fn` (a function type):
//   header:   SIMD_DECLARE_LEVELS(Fn, exp32)   the per-level bodies and the table
//   source:   namespace simd::SIMD_LEVEL_NS { std::int32_t exp32(...) { ... } }
//             SIMD_DEFINE_DISPATCH(Fn, exp32)  the table, emitted by the level-0 copy only
//             SIMD_DISPATCH_ENTRY(std::int32_t, simdExp32, exp32,
//                                 (const float* s, float* d, std::int32_t n), (s, d, n))
// The public entry loads simdLevel and jumps through the table: no feature test per call.
// Tests force a level by calling simd::dispatch::exp32[level] directly.

#include "signal/dispatch/SimdDispatch.h"

#ifdef SIMD_LEVEL
#define SIMD_LEVEL_NS SIMD_LEVEL_NS_CAT_(SIMD_LEVEL)
#define SIMD_LEVEL_NS_CAT_(n) SIMD_LEVEL_NS_CAT2_(n)
#define SIMD_LEVEL_NS_CAT2_(n) level##n
#endif

#define SIMD_DECLARE_LEVELS(Fn, name)                                                                        \
    namespace simd::level0 {                                                                                 \
    Fn name;                                                                                                 \
    }                                                                                                        \
    namespace simd::level2 {                                                                                 \
    Fn name;                                                                                                 \
    }                                                                                                        \
    namespace simd::level3 {                                                                                 \
    Fn name;                                                                                                 \
    }                                                                                                        \
    namespace simd::level4 {                                                                                 \
    Fn name;                                                                                                 \
    }                                                                                                        \
    namespace simd::level5 {                                                                                 \
    Fn name;                                                                                                 \
    }                                                                                                        \
    namespace simd::dispatch {                                                                               \
    extern Fn* const name[::simd::levelCount];                                                               \
    }

#if !defined(SIMD_LEVEL) || SIMD_LEVEL == 0
#define SIMD_DEFINE_DISPATCH(Fn, name)                                                                       \
    namespace simd::dispatch {                                                                               \
    constinit Fn* const name[::simd::levelCount] = {&level0::name, &level0::name, &level2::name,             \
                                                    &level3::name, &level4::name, &level5::name};            \
    }
#define SIMD_DISPATCH_ENTRY(Result, entry, name, params, args)                                               \
    extern "C" Result entry params                                                                           \
    {                                                                                                        \
        return ::simd::dispatch::name[simdLevel] args;                                                       \
    }
#else
#define SIMD_DEFINE_DISPATCH(Fn, name)
#define SIMD_DISPATCH_ENTRY(Result, entry, name, params, args)
#endif

namespace simd {

// Whether the processor whose feature mask is given can run the bodies of `level`.
constexpr bool levelSupported(std::uint64_t mask, int level)
{
    switch (level) {
    case levelSse2:
        return (mask & feature::sse2) != 0;
    case levelSse3:
        return (mask & feature::sse3) != 0;
    case levelSsse3:
        return (mask & (feature::sse3 | feature::ssse3)) == (feature::sse3 | feature::ssse3);
    case levelSsse3Movbe:
        return levelSupported(mask, levelSsse3) && (mask & feature::movbe) != 0;
    case levelSse41:
        return levelSupported(mask, levelSsse3) && (mask & feature::sse41) != 0;
    case levelAvx: {
        const std::uint64_t avx = feature::avx | feature::avxStateSaved;
        return levelSupported(mask, levelSse41) && (mask & avx) == avx;
    }
    default:
        return false;
    }
}

} // namespace simd
