#pragma once

#include "engine/core/files/RiffFile.h"
#include "engine/core/files/SampleBlockBuffer.h"
#include "engine/core/files/SampleFile.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// The engine's WAV file: reads RIFF and RF64 files (plain or extensible fmt chunk; 8-, 16-, 24- and
// 32-bit integers and 32-bit float) and writes recordings and renders as 16- or 24-bit integers or
// 32-bit float.
//
// The written layout: "RIFF" (or "RF64" from 4 GiB on), a 28-byte "JUNK" chunk that a "ds64" chunk
// of the same size replaces, a 16-byte "fmt " chunk, the kept chunks met before the data, "data"
// and the samples from byte 80 + those chunks; behind the samples a pad byte when their count is
// odd and the kept chunks met after the data. While a file is written its header says "RREC" (or
// "RR64") with the counts of its last flush, so that a reader that opens it knows it will grow and polls it
// with refreshHeader until close writes the real counts. A file for writing is made new
// (base::core::CreatedFile: a link, device, pipe or folder at the path is refused, a regular file is
// replaced only at close).
//
// Header values are checked before use: a channel count of 0 or more than 24, a rate of 0, a block
// align that is not channels x bytes per sample and 64-bit counts beyond the file are refused; a
// data chunk cut short reads as zeros past the end of the file.
//
// No locking: one thread uses an object at a time (the writer of a recording, the model thread for
// a render, the media queue for a stream).
class WaveSampleFile final : public MetaDataCapableSampleFile
{
public:
    enum Mode : std::int32_t {
        readWrite = 0,
        read = 1,
        readShared = 2,
        write = 3,
        closed = 4,
    };
    static constexpr std::int32_t maxChannels = SampleBlockBuffer::maxSignals;
    static constexpr std::int64_t blockFrames = 65536;
    // Unknown chunks larger than this are skipped, not kept; so is every one past maxKeptChunks, or
    // past maxKeptChunkBytes kept in all. The header scan ends after maxScannedChunks chunks (the
    // header is then what was read): a file of a few bytes a chunk cannot make the open walk or keep
    // millions of them.
    static constexpr std::uint64_t maxKeptChunkBytes = 16u << 20;
    static constexpr std::size_t maxKeptChunks = 256;
    static constexpr std::int32_t maxScannedChunks = 4096;
    static constexpr std::uint32_t headerBytes = 80;

    WaveSampleFile() = default;
    // Closes without writing anything; a file being written that was not closed is removed.
    ~WaveSampleFile() override;

    // Modes 0 to 2: opens an existing file and reads its header; IOException "Could not open File: "
    // and the path, "Could not read wav File header." for a header not accepted. Mode 3: creates
    // the file (setFormat first; IOException "Unsupported sample format for" and the quoted path
    // for a format or channel count not writable) and writes the provisional header. Other modes:
    // IOException "Invalid File mode".
    void open(const base::core::String& path, std::uint64_t riffStart, std::int32_t mode) override;
    void open(const base::core::String& path, std::int32_t mode) { open(path, 0, mode); }
    // Writing: the trailing chunks and the final header, then the file is put at its path; an
    // append that fell short before makes close throw its IOException after that (the header then
    // counts only the frames that reached the disk). Read-write: the tail is rewritten when a kept
    // chunk behind the data changed.
    void close() override;
    void flush() override;
    std::pair<std::uint64_t, std::uint64_t> frameRangeToByteRange(std::int64_t first,
                                                                  std::int64_t end) const noexcept override;
    bool readFrames(const std::uint8_t* bytes, float* const* channels,
                    std::int64_t frames) const noexcept override;
    RiffFile& riffFile() noexcept override { return file_; }
    void setFormat(const SampleFileFormat& format) noexcept override;
    bool writeFrames(const float* const* channels, std::int64_t frames) override;
    bool writeInterleaved(const float* samples, std::int64_t frames);
    bool writeSilence(std::int64_t frames);

    // For a file opened while still being written: reads the header again and takes its frame
    // count, the count of the writer's last flush while the file is still being written; once its
    // writer has closed it, clears the still-recording flag.
    void refreshHeader();
    // A new block of blockFrames frames and the file's channels holding frames first to end - 1 from
    // its frame 0; the rest is zero.
    base::core::SmartPtr<SampleBlockBuffer> readBlock(std::int64_t first, std::int64_t end);
    // Frames first to end - 1 into the channel signals of target from its frame 0 (end - first at
    // most target.frames()). Frames past the end of the file read as zeros.
    void readFrameRange(std::int64_t first, std::int64_t end, SampleBlockBuffer& target);

    bool isOpen() const noexcept { return open_; }
    std::int32_t mode() const noexcept { return mode_; }
    SampleFormat sampleFormat() const noexcept { return sampleFormat_; }
    std::int32_t channelCount() const noexcept { return channels_; }
    std::int32_t sampleRate() const noexcept { return sampleRate_; }
    std::uint32_t blockAlign() const noexcept { return blockAlign_; }
    std::uint64_t frameCount() const noexcept { return frameCount_; }
    std::uint64_t dataOffset() const noexcept { return dataOffset_; }
    bool isStillRecording() const noexcept { return stillRecording_; }
    // Bytes of samples: as written, or as the data chunk gives them.
    std::uint64_t dataByteSize() const noexcept;
    std::vector<std::unique_ptr<WaveRawChunk>>& chunksBeforeData() noexcept { return before_; }
    std::vector<std::unique_ptr<WaveRawChunk>>& chunksAfterData() noexcept { return after_; }

    // The total from which a written file is 64-bit (2^32; smaller in tests).
    void setWideThreshold(std::uint64_t bytes) noexcept { wideThreshold_ = bytes; }

private:
    bool readHeader();
    bool parseFormatChunk();
    bool writeHeaderAt(bool final);
    std::uint64_t writeHeader(bool final);
    void writeTrailingChunks();
    void rewriteTail();
    bool append(const void* source, std::int64_t frames, bool interleaved);

    RiffFile file_;
    bool open_ = false;
    std::int32_t mode_ = closed;
    SampleFormat sampleFormat_ = Unset;
    std::int32_t channels_ = 0;
    std::int32_t sampleRate_ = 0;
    std::uint32_t blockAlign_ = 0;
    std::uint64_t frameCount_ = 0;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t dataBytesRead_ = 0; // the data chunk's size in a file that was read
    std::uint64_t ds64Offset_ = 0;    // where a read file's ds64 data lies, 0 without one
    std::uint8_t fmt_[40] = {};
    bool stillRecording_ = false;
    bool writeFailed_ = false;
    base::core::String writeFailure_;
    std::uint64_t wideThreshold_ = std::uint64_t(1) << 32;
    std::vector<std::unique_ptr<WaveRawChunk>> before_;
    std::vector<std::unique_ptr<WaveRawChunk>> after_;
    std::vector<std::uint8_t> scratch_; // bytes of one conversion
};

} // namespace engine
