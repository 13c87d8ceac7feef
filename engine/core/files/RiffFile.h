#pragma once

#include "engine/core/files/File.h"

#include <cstdint>

namespace engine {

// A file that holds a RIFF image at some byte offset (0 for a plain WAV file): reads its 12-byte
// header and walks its chunks, each consumed whole with its pad byte. Ids are answered as
// big-endian numbers of their four characters, so "RIFF" is 0x52494646.
class RiffFile : public File
{
public:
    static constexpr std::uint32_t fourCc(const char (&id)[5]) noexcept
    {
        return std::uint32_t(std::uint8_t(id[0])) << 24 | std::uint32_t(std::uint8_t(id[1])) << 16 |
               std::uint32_t(std::uint8_t(id[2])) << 8 | std::uint32_t(std::uint8_t(id[3]));
    }

    struct Header
    {
        std::uint32_t id;
        std::uint32_t size; // the little-endian size field
        std::uint32_t formType;
    };
    struct ChunkHeader
    {
        std::uint32_t id;
        std::uint32_t size; // without the pad byte
    };

    std::uint64_t riffStart() const noexcept { return riffStart_; }
    void setRiffStart(std::uint64_t start) noexcept { riffStart_ = start; }
    // The header's size field + 8, as the last readRiffHeader found it.
    std::uint64_t riffLength() const noexcept { return riffLength_; }
    std::uint64_t skipSize() const noexcept { return skipSize_; }
    void setSkipSize(std::uint64_t size) noexcept { skipSize_ = size; }

    // Seeks to the RIFF start and reads the 12 header bytes. EOSException when the file is shorter.
    Header readRiffHeader();
    // Reads the 8 bytes of the chunk header at the position; the skip size becomes the size rounded
    // up to an even number.
    ChunkHeader readChunkHeader();
    // Reads min(count, skip size) bytes of the chunk and moves to its end; answers the count read.
    std::uint64_t readChunkData(void* destination, std::uint64_t count);
    // Moves past the chunk.
    void skipChunk() { skip(skipSize_); }

private:
    std::uint64_t riffStart_ = 0;
    std::uint64_t riffLength_ = 0;
    std::uint64_t skipSize_ = 0;
};

} // namespace engine
