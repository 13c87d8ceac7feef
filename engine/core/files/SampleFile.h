#pragma once

#include "engine/core/files/SampleFormat.h"

#include "base/core/String.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace engine {

class RiffFile;

// What setFormat takes. The frame count is not used: a file set up for writing starts empty.
struct SampleFileFormat
{
    std::int64_t frames = 0;
    SampleFormat sampleFormat = Unset;
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
};

// A chunk of a sample file that the file keeps and writes back as it stands.
class SampleFileMetaChunk
{
public:
    virtual ~SampleFileMetaChunk() = default;
    // Bytes of data, without a pad byte.
    virtual std::uint64_t size() const noexcept = 0;
    virtual void copyTo(std::uint8_t* destination) const noexcept = 0;
};

// Any chunk of a WAV file other than "fmt ", "data" and "ds64", kept with its id and bytes.
class WaveRawChunk final : public SampleFileMetaChunk
{
public:
    // id: the four characters read as a big-endian number ("LIST" is 0x4C495354).
    WaveRawChunk(std::uint32_t id, std::uint64_t size)
        : id_(id), size_(size), data_(new std::uint8_t[size > 0 ? size : 1]())
    {
    }

    std::uint32_t id() const noexcept { return id_; }
    std::uint64_t size() const noexcept override { return size_; }
    void copyTo(std::uint8_t* destination) const noexcept override;
    std::uint8_t* data() noexcept { return data_.get(); }
    const std::uint8_t* data() const noexcept { return data_.get(); }
    // A caller that edits the data marks the chunk, so that the file writes it back.
    bool isChanged() const noexcept { return changed_; }
    void setChanged(bool changed) noexcept { changed_ = changed; }

private:
    std::uint32_t id_;
    bool changed_ = false;
    std::uint64_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// The operations every sample file offers; the subclasses below add no behaviour and name the
// roles a file plays (streamed from disk, carrying kept chunks).
class SampleFile
{
public:
    virtual ~SampleFile() = default;
    // mode: 0 read-write, 1 and 2 read, 3 write (created new); riffStart: where the file's image
    // begins inside the file (0 for writing).
    virtual void open(const base::core::String& path, std::uint64_t riffStart, std::int32_t mode) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
    // No capability is defined yet: false.
    virtual bool hasCapability() const noexcept { return false; }
    // Byte positions of frames first and end, relative to the file's image.
    virtual std::pair<std::uint64_t, std::uint64_t>
    frameRangeToByteRange(std::int64_t first, std::int64_t end) const noexcept = 0;
    // Converts frames of the file's format from bytes into per-channel arrays; false for a format
    // without a converter.
    virtual bool readFrames(const std::uint8_t* bytes, float* const* channels,
                            std::int64_t frames) const noexcept = 0;
    virtual RiffFile& riffFile() noexcept = 0;
    virtual void setFormat(const SampleFileFormat& format) noexcept = 0;
    // Appends frames from per-channel arrays: false outside writing or when not every byte reached
    // the file.
    virtual bool writeFrames(const float* const* channels, std::int64_t frames) = 0;
};

class StreamingSampleFile : public SampleFile
{
};

class MetaDataCapableSampleFile : public StreamingSampleFile
{
};

} // namespace engine
