#pragma once

// Byte streams in native memory that grow by appending chunks, each larger than the last, so that
// writing never moves what was written; readers walk the chunks from the start. A process-wide
// counter tells how many bytes the streams and readers hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace native::platform {

// The bytes held by all streams (their records and chunks) and readers.
std::int64_t nativeMemoryAllocated() noexcept;

// The capacity of the chunk that follows total bytes: (growthPercentage + 100) × total / 100,
// within 1 .. maximum (maximum ≥ 1).
std::int32_t nextChunkCapacity(std::int32_t growthPercentage, std::int64_t total,
                               std::int32_t maximum) noexcept;

class NativeMemoryStream
{
public:
    // Where chunks come from: malloc, or a refusing stand-in in the tests; chunks go back to free.
    using Allocate = void* (*)(std::size_t);

    // A stream with its first chunk. Capacities below 1 count as 1. Throws base::core::IOException
    // "Error allocating NativeMemoryOutputStream" when the first chunk cannot be had.
    static std::unique_ptr<NativeMemoryStream> create(std::int32_t firstCapacity,
                                                      std::int32_t growthPercentage,
                                                      std::int32_t maximumCapacity,
                                                      Allocate allocate = std::malloc);
    NativeMemoryStream(const NativeMemoryStream&) = delete;
    NativeMemoryStream& operator=(const NativeMemoryStream&) = delete;
    ~NativeMemoryStream();

    // The free room of the last chunk, opening the next chunk when the last is full. Throws
    // base::core::IOException "Could not allocate native chunk of size " and the capacity.
    std::span<std::uint8_t> room();
    // Counts n bytes written into room().
    void commit(std::size_t n) noexcept;

    void write(std::uint8_t byte);
    // Bytes copied before a failed allocation stay written.
    void write(const std::uint8_t* bytes, std::size_t count);

    std::int64_t total() const noexcept { return total_; }
    std::vector<std::int32_t> chunkCapacities() const;

    struct Chunk;

private:
    NativeMemoryStream(std::int32_t growthPercentage, std::int32_t maximumCapacity,
                       Allocate allocate) noexcept;
    Chunk* allocateChunk(std::int32_t capacity) const;

    std::int32_t growthPercentage_;
    std::int64_t total_ = 0;
    std::int32_t maximumCapacity_;
    Allocate allocate_;
    Chunk* first_ = nullptr;
    Chunk* last_ = nullptr;

    friend class NativeMemoryReader;
};

// Reads a stream from its first byte, also what is appended after the reader was made. Must go
// before its stream does; the stream must not be written while the reader reads.
class NativeMemoryReader
{
public:
    explicit NativeMemoryReader(const NativeMemoryStream& stream) noexcept;
    NativeMemoryReader(const NativeMemoryReader&) = delete;
    NativeMemoryReader& operator=(const NativeMemoryReader&) = delete;
    ~NativeMemoryReader();

    // The unread bytes of the current chunk, after moving past finished chunks; empty at the end.
    std::span<const std::uint8_t> available() noexcept;
    void skip(std::size_t n) noexcept { position_ += static_cast<std::int32_t>(n); }

    // The next byte 0..255, or -1 at the end.
    std::int32_t read() noexcept;
    // Copies at most length bytes of the current chunk; the count, or -1 at the end.
    std::int32_t read(std::uint8_t* out, std::int32_t length) noexcept;

private:
    const NativeMemoryStream::Chunk* current_;
    std::int32_t position_ = 0;
};

} // namespace native::platform
