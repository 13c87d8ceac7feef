/*
 * Decodes RIFF headers byte by byte, so the result does not depend on the machine's byte order.
 * After readChunkHeader sets skipSize_, call either readChunkData or skipChunk, once: neither
 * resets it, and a second call would move on by another chunk length.
 */
#include "engine/core/files/RiffFile.h"

#include <algorithm>

namespace engine {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) noexcept
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t littleEndian32(const std::uint8_t* p) noexcept
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

RiffFile::Header RiffFile::readRiffHeader()
{
    seek(riffStart_);
    std::uint8_t bytes[12];
    readFully(bytes, sizeof bytes);
    const Header header{bigEndian32(bytes), littleEndian32(bytes + 4), bigEndian32(bytes + 8)};
    // Widened before adding, as a size field of 0xFFFFFFFF would wrap in 32 bits.
    riffLength_ = std::uint64_t(header.size) + 8;
    return header;
}

RiffFile::ChunkHeader RiffFile::readChunkHeader()
{
    std::uint8_t bytes[8];
    readFully(bytes, sizeof bytes);
    const ChunkHeader header{bigEndian32(bytes), littleEndian32(bytes + 4)};
    skipSize_ = std::uint64_t(header.size) + (header.size & 1);
    return header;
}

std::uint64_t RiffFile::readChunkData(void* destination, std::uint64_t count)
{
    // The limit includes the pad byte: for a chunk of size 5, a count of 10 reads 6 bytes, while a
    // count of 4 reads 4 and skips 2.
    const std::uint64_t n = std::min(count, skipSize_);
    readFully(destination, n);
    skip(skipSize_ - n);
    return n;
}

} // namespace engine
