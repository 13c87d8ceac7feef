#pragma once

#include <cstdint>

namespace engine {

// Sets count floats to 0: eight at a time while eight remain, then one by one. Any alignment.
inline void clearFloats(float* p, std::uint32_t count) noexcept
{
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (std::uint32_t k = 0; k < 8; ++k)
            p[i + k] = 0.0f;
    }
    for (; i < count; ++i)
        p[i] = 0.0f;
}

} // namespace engine
