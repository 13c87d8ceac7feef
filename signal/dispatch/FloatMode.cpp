/*
 * Reads and replaces MXCSR whole, so callers save and restore it themselves.
 */
#include "signal/dispatch/FloatMode.h"

#include <xmmintrin.h>

namespace simd {

std::uint32_t floatMode() noexcept
{
    return _mm_getcsr();
}

void setFloatMode(std::uint32_t mode) noexcept
{
    _mm_setcsr(mode);
}

} // namespace simd
