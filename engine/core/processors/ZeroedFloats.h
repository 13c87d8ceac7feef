#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace engine {

// `count` zeroed floats, 32-byte aligned and rounded up to whole 32-byte lines, for a processor's
// own state; freed with std::free. Made on the model thread with the processor.
inline float* zeroedFloats(std::int32_t count)
{
    const std::size_t bytes = (std::size_t(count) * sizeof(float) + 31) & ~std::size_t(31);
    auto* p = static_cast<float*>(std::aligned_alloc(32, bytes ? bytes : 32));
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return p;
}

} // namespace engine
