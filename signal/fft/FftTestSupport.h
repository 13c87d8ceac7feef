#pragma once
// Helpers of the FFT tests: level forcing and guarded buffers.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/dispatch/SimdDispatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace simd::testing {

// Whether this machine can run the bodies of level.
inline bool machineRuns(int level)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    return levelSupported(mask, level);
}

#define SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(level)                                                             \
    if (!::simd::testing::machineRuns(level))                                                                \
    GTEST_SKIP() << "level " << (level) << " not supported here"

// A byte region at a chosen offset from a 64-byte boundary, with guard bytes on both sides.
// Everything outside the region holds the guard pattern until someone writes out of bounds.
class GuardedBuffer
{
public:
    static constexpr std::size_t guard = 64;
    static constexpr std::uint8_t pattern = 0xA5;

    GuardedBuffer(std::size_t bytes, std::size_t offset) : bytes_(bytes)
    {
        storage_.assign(bytes + 2 * guard + 64 + offset, pattern);
        const auto base = reinterpret_cast<std::uintptr_t>(storage_.data()) + guard;
        begin_ = storage_.data() +
                 ((base + 63) / 64 * 64 - reinterpret_cast<std::uintptr_t>(storage_.data())) + offset;
    }

    std::uint8_t* data() { return begin_; }
    std::size_t size() const { return bytes_; }
    template <typename T> T* as() { return reinterpret_cast<T*>(begin_); }

    // True when every byte outside the region still holds the pattern.
    bool guardsIntact() const
    {
        const std::size_t start = static_cast<std::size_t>(begin_ - storage_.data());
        for (std::size_t i = 0; i < storage_.size(); ++i) {
            if ((i < start || i >= start + bytes_) && storage_[i] != pattern)
                return false;
        }
        return true;
    }

private:
    std::vector<std::uint8_t> storage_;
    std::uint8_t* begin_ = nullptr;
    std::size_t bytes_;
};

} // namespace simd::testing
