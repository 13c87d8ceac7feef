#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace engine {

// Records in chunks of chunkSize that never move: the first chunk lies inside the array, the
// others are made on demand by the one writing thread and kept until the array goes. Pointers into
// it stay valid while it grows, so readers on other threads need no lock: a chunk's link is
// published with release order after its records were made, and find walks with acquire loads.
template <class T, std::int32_t chunkSize = 64> class GrowableChunkedArray
{
public:
    GrowableChunkedArray() = default;
    GrowableChunkedArray(const GrowableChunkedArray&) = delete;
    GrowableChunkedArray& operator=(const GrowableChunkedArray&) = delete;
    ~GrowableChunkedArray()
    {
        Chunk* chunk = head_.next.load(std::memory_order_relaxed);
        while (chunk) {
            Chunk* next = chunk->next.load(std::memory_order_relaxed);
            delete chunk;
            chunk = next;
        }
    }

    // Makes chunks until index count - 1 exists. Writer thread only; std::bad_alloc passes on.
    void reserve(std::int32_t count)
    {
        Chunk* chunk = &head_;
        while (chunk->first + chunkSize < count) {
            Chunk* next = chunk->next.load(std::memory_order_relaxed);
            if (!next) {
                next = new Chunk;
                next->first = chunk->first + chunkSize;
                chunk->next.store(next, std::memory_order_release);
            }
            chunk = next;
        }
    }

    // The record of index i, or null where no chunk holds it. Any thread.
    T* find(std::int64_t i) noexcept
    {
        if (i < 0)
            return nullptr;
        Chunk* chunk = &head_;
        while (i >= chunkSize) {
            chunk = chunk->next.load(std::memory_order_acquire);
            if (!chunk)
                return nullptr;
            i -= chunkSize;
        }
        return &chunk->records[std::size_t(i)];
    }
    const T* find(std::int64_t i) const noexcept { return const_cast<GrowableChunkedArray*>(this)->find(i); }

    T& at(std::int64_t i)
    {
        T* record = find(i);
        if (!record)
            throw std::out_of_range("GrowableChunkedArray get out of range");
        return *record;
    }

private:
    struct Chunk
    {
        std::array<T, std::size_t(chunkSize)> records{};
        std::int32_t first = 0;
        std::atomic<Chunk*> next{nullptr};
    };

    Chunk head_;
};

} // namespace engine
