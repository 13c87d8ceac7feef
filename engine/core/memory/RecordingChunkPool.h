#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

// The blocks in which recorded audio travels from the audio thread to the "Sample writer" thread:
// 1024 blocks of 4096 floats (16 MiB) in one allocation, one bit per block in a bitmap of 32-bit
// words. Lock-free on both sides: the audio thread allocates, the writer thread releases.
//
// allocate tries up to `capacity` blocks, each picked by a rotating counter, and answers null when
// all of them were taken; it never falls back to the heap (the caller writes silence instead).
// used() over capacity is the recording buffer's fill for the engine's load report.
class RecordingChunkPool
{
public:
    static constexpr std::int32_t capacity = 1024;
    static constexpr std::int32_t blockFloats = 4096;

    RecordingChunkPool();
    RecordingChunkPool(const RecordingChunkPool&) = delete;
    RecordingChunkPool& operator=(const RecordingChunkPool&) = delete;

    // A free block, or null after `capacity` failed attempts (counted in failedAllocations).
    float* allocate() noexcept;
    // Gives a block back. A pointer that is not a block of this pool is a fault of the engine:
    // "Tried to release chunk from MemoryPool with invalid pointer.\n" on standard output, then the
    // process ends. Null does nothing.
    void release(float* block) noexcept;

    bool owns(const float* block) const noexcept;
    std::int32_t used() const noexcept { return used_.load(std::memory_order_relaxed); }
    std::int64_t failedAllocations() const noexcept { return failed_.load(std::memory_order_relaxed); }

private:
    static constexpr std::int32_t words = capacity / 32;

    struct Free
    {
        void operator()(float* blocks) const noexcept;
    };
    std::unique_ptr<float, Free> blocks_;
    std::atomic<std::uint32_t> bitmap_[words] = {};
    std::atomic<std::uint32_t> next_{0};
    std::atomic<std::int32_t> used_{0};
    std::atomic<std::int64_t> failed_{0};
};

} // namespace engine
