#include "engine/core/memory/RecordingChunkPool.h"

#include "base/core/ResidentMemory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace engine {

namespace {
constexpr std::size_t blockBytes = RecordingChunkPool::blockFloats * sizeof(float);
constexpr std::size_t poolBytes = blockBytes * RecordingChunkPool::capacity;
} // namespace

void RecordingChunkPool::Free::operator()(float* blocks) const noexcept
{
    base::core::releaseResidentMemory(blocks, poolBytes);
}

// Every page is resident from here, made on the thread that makes the engine, so that the audio
// thread never takes a page fault on a first use.
RecordingChunkPool::RecordingChunkPool()
    : blocks_(static_cast<float*>(base::core::allocateResidentMemory(poolBytes)))
{
    if (!blocks_)
        throw std::bad_alloc();
}

float* RecordingChunkPool::allocate() noexcept
{
    for (std::int32_t attempt = 0; attempt < capacity; ++attempt) {
        const std::uint32_t index = next_.fetch_add(1, std::memory_order_relaxed) & (capacity - 1);
        std::atomic<std::uint32_t>& word = bitmap_[index / 32];
        const std::uint32_t bit = 1u << (index % 32);
        // Acquire: the writer thread's last reads of the block happen before it is reused.
        if ((word.fetch_or(bit, std::memory_order_acquire) & bit) == 0) {
            used_.fetch_add(1, std::memory_order_relaxed);
            return blocks_.get() + std::size_t(index) * blockFloats;
        }
    }
    failed_.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

bool RecordingChunkPool::owns(const float* block) const noexcept
{
    const float* first = blocks_.get();
    if (block < first || block >= first + std::size_t(capacity) * blockFloats)
        return false;
    return (block - first) % blockFloats == 0;
}

void RecordingChunkPool::release(float* block) noexcept
{
    if (!block)
        return;
    if (!owns(block)) {
        std::fputs("Tried to release chunk from MemoryPool with invalid pointer.\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    const auto index = std::uint32_t((block - blocks_.get()) / blockFloats);
    const std::uint32_t bit = 1u << (index % 32);
    // Release: pairs with allocate's acquire.
    if ((bitmap_[index / 32].fetch_and(~bit, std::memory_order_release) & bit) != 0)
        used_.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace engine
