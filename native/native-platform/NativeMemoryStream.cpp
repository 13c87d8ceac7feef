/*
 * Keeps a byte stream as a linked list of separately allocated chunks and reads it back through
 * independent cursors. Writing takes the free tail from room(), fills it and then calls commit(),
 * which raises the chunk's used count; readers go no further than that count. Both write overloads
 * work through this pair. Streams, chunks and readers add their sizes to one process-wide counter
 * when made and subtract them when destroyed. The counter is atomic, but the chunk list has no
 * lock, so writing and reading one stream must be kept apart by the caller.
 */
#include "native/native-platform/NativeMemoryStream.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace native::platform {

// The header of a block whose data bytes follow directly after it. capacity counts the data alone
// and used never goes beyond it; blockSize() adds the header and so equals what was allocated.
struct NativeMemoryStream::Chunk
{
    std::int32_t capacity;
    std::int32_t used;
    Chunk* next;

    std::uint8_t* data() noexcept { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* data() const noexcept { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    std::size_t blockSize() const noexcept { return sizeof(Chunk) + static_cast<std::size_t>(capacity); }
};

namespace {

// Atomic because streams on different threads share it. Relaxed order is enough, as no other
// memory is read on the strength of its value.
std::atomic<std::int64_t> allocatedBytes{0};

void count(std::size_t bytes) noexcept
{
    allocatedBytes.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
}

void uncount(std::size_t bytes) noexcept
{
    allocatedBytes.fetch_sub(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
}

} // namespace

std::int64_t nativeMemoryAllocated() noexcept
{
    return allocatedBytes.load(std::memory_order_relaxed);
}

// Growth is measured against the whole stream, not the last chunk: at 0 percent a new chunk is as
// large as all before it, giving 4, 4, 8, 16.
std::int32_t nextChunkCapacity(std::int32_t growthPercentage, std::int64_t total,
                               std::int32_t maximum) noexcept
{
    // In 128 bits no growth and no total can overflow; the clamp keeps the chunk from 1 byte to the
    // maximum however large the stream has grown.
    const __int128 capacity = (static_cast<__int128>(growthPercentage) + 100) * total / 100;
    // With growth -150 and total 2 the capacity is -50 * 2 / 100 = -1, raised to 1. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
    return static_cast<std::int32_t>(std::clamp<__int128>(capacity, 1, std::max(maximum, 1)));
}

NativeMemoryStream::NativeMemoryStream(std::int32_t growthPercentage, std::int32_t maximumCapacity,
                                       Allocate allocate) noexcept
    : growthPercentage_(growthPercentage), maximumCapacity_(std::max(maximumCapacity, 1)), allocate_(allocate)
{
    count(sizeof(NativeMemoryStream));
}

std::unique_ptr<NativeMemoryStream> NativeMemoryStream::create(std::int32_t firstCapacity,
                                                               std::int32_t growthPercentage,
                                                               std::int32_t maximumCapacity,
                                                               Allocate allocate)
{
    // Owned before the first chunk is asked for, so a failure runs the destructor and takes the
    // record off the counter again.
    std::unique_ptr<NativeMemoryStream> stream(
        new NativeMemoryStream(growthPercentage, maximumCapacity, allocate));
    try {
        // The other methods use last_ without a null check and rely on this chunk. It is not
        // limited by the maximum capacity.
        stream->first_ = stream->last_ = stream->allocateChunk(std::max(firstCapacity, 1));
    } catch (const base::core::IOException&) {
        throw base::core::IOException(base::core::String("Error allocating NativeMemoryOutputStream"));
    }
    return stream;
}

NativeMemoryStream::~NativeMemoryStream()
{
    for (Chunk* chunk = first_; chunk;) {
        // The link and the size are read before the free, since both live inside the block.
        Chunk* next = chunk->next;
        uncount(chunk->blockSize());
        std::free(chunk);
        chunk = next;
    }
    uncount(sizeof(NativeMemoryStream));
}

NativeMemoryStream::Chunk* NativeMemoryStream::allocateChunk(std::int32_t capacity) const
{
    void* block = allocate_(sizeof(Chunk) + static_cast<std::size_t>(capacity));
    // Thrown before anything is counted or linked.
    if (!block)
        throw base::core::IOException(base::core::String(
            ("Could not allocate native chunk of size " + std::to_string(capacity)).c_str()));
    Chunk* chunk = new (block) Chunk{capacity, 0, nullptr};
    count(chunk->blockSize());
    return chunk;
}

std::span<std::uint8_t> NativeMemoryStream::room()
{
    // Here every chunk is full, so total_ is the sum of their capacities. If the allocation
    // throws, last_ is unchanged and the stream stays usable.
    if (last_->used >= last_->capacity) {
        Chunk* chunk = allocateChunk(nextChunkCapacity(growthPercentage_, total_, maximumCapacity_));
        last_->next = chunk;
        last_ = chunk;
    }
    return {last_->data() + last_->used, static_cast<std::size_t>(last_->capacity - last_->used)};
}

// n must not exceed the size of the last room(); this is not checked.
void NativeMemoryStream::commit(std::size_t n) noexcept
{
    last_->used += static_cast<std::int32_t>(n);
    total_ += static_cast<std::int64_t>(n);
}

void NativeMemoryStream::write(std::uint8_t byte)
{
    room()[0] = byte;
    commit(1);
}

void NativeMemoryStream::write(const std::uint8_t* bytes, std::size_t count)
{
    // A count of 0 opens no chunk. Ten bytes into a new stream with a first chunk of 4 and growth
    // 0 go in as 4, 4 and 2.
    for (std::size_t copied = 0; copied < count;) {
        const auto free = room();
        const std::size_t n = std::min(free.size(), count - copied);
        std::memcpy(free.data(), bytes + copied, n);
        commit(n);
        copied += n;
    }
}

std::vector<std::int32_t> NativeMemoryStream::chunkCapacities() const
{
    std::vector<std::int32_t> capacities;
    for (const Chunk* chunk = first_; chunk; chunk = chunk->next)
        capacities.push_back(chunk->capacity);
    return capacities;
}

NativeMemoryReader::NativeMemoryReader(const NativeMemoryStream& stream) noexcept : current_(stream.first_)
{
    count(sizeof(NativeMemoryReader));
}

NativeMemoryReader::~NativeMemoryReader()
{
    uncount(sizeof(NativeMemoryReader));
}

std::span<const std::uint8_t> NativeMemoryReader::available() noexcept
{
    // The reader stays on the last chunk at the end, so that it sees what is appended later.
    while (position_ == current_->used && current_->next) {
        current_ = current_->next;
        position_ = 0;
    }
    return {current_->data() + position_, static_cast<std::size_t>(current_->used - position_)};
}

std::int32_t NativeMemoryReader::read() noexcept
{
    const auto bytes = available();
    if (bytes.empty())
        return -1;
    ++position_;
    // Widened from an unsigned byte, so a stored 0xFF comes back as 255 and not as the end mark
    // -1.
    return bytes[0];
}

std::int32_t NativeMemoryReader::read(std::uint8_t* out, std::int32_t length) noexcept
{
    const auto bytes = available();
    if (bytes.empty())
        return -1;
    // A negative length counts as 0 and copies nothing.
    const auto n = std::min(bytes.size(), static_cast<std::size_t>(std::max(length, 0)));
    std::memcpy(out, bytes.data(), n);
    skip(n);
    return static_cast<std::int32_t>(n);
}

} // namespace native::platform
