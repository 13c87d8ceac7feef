#pragma once

#include "signal/dispatch/FloatMode.h"

#include <cstdint>

namespace engine {

// The floating-point mode of a slice on the calling thread (flush to zero, denormals are zero,
// every exception masked, round to nearest), and back to the thread's own at the end.
class SliceFloatMode
{
public:
    static constexpr std::uint32_t flushBits = 0x8040;
    static constexpr std::uint32_t allExceptionsMasked = 0x1F80;
    static constexpr std::uint32_t roundToNearestMask = 0xFFFF9FFF;

    SliceFloatMode() noexcept : saved_(simd::floatMode())
    {
        simd::setFloatMode((saved_ | flushBits | allExceptionsMasked) & roundToNearestMask);
    }
    ~SliceFloatMode() { simd::setFloatMode(saved_); }
    SliceFloatMode(const SliceFloatMode&) = delete;
    SliceFloatMode& operator=(const SliceFloatMode&) = delete;

private:
    std::uint32_t saved_;
};

} // namespace engine
