/*
 * Reads and writes WAV files, including the 64-bit variant whose sizes live in a ds64 chunk.
 * Opening for reading scans the chunks once, which fixes the format, the data position and the
 * frame count and keeps the other chunks; frame ranges are then turned into byte ranges and
 * converted to floats. For writing, setFormat comes before open, which puts down a provisional
 * header; frames are appended behind it, flush renews its counts, and close adds the trailing
 * chunks and the final header. Reading and appending share one scratch buffer and one file
 * position, so each seeks before it transfers.
 */
#include "engine/core/files/WaveSampleFile.h"

#include "engine/core/files/SampleConverters.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace engine {

namespace {

// The header id carries two facts: RF64 and RR64 take their sizes from ds64, and RREC and RR64
// mark a file whose recording is not finished.
constexpr std::uint32_t idRiff = RiffFile::fourCc("RIFF");
constexpr std::uint32_t idRf64 = RiffFile::fourCc("RF64");
constexpr std::uint32_t idRrec = RiffFile::fourCc("RREC");
constexpr std::uint32_t idRr64 = RiffFile::fourCc("RR64");
constexpr std::uint32_t idData = RiffFile::fourCc("data");
constexpr std::uint32_t idDs64 = RiffFile::fourCc("ds64");
constexpr std::uint32_t idFmt = RiffFile::fourCc("fmt ");

// Frames converted and written per call: the scratch buffer stays below 100 kB for 24 channels.
constexpr std::int64_t framesPerWrite = 1024;

// Must follow the four-byte kind in an extensible fmt chunk; parseFormatChunk refuses a sub-format
// with any other ending.
const std::uint8_t subFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built from single bytes, so neither the alignment of p nor the byte order of the machine
// matters: 0x34 0x12 gives 0x1234.
std::uint32_t le16(const std::uint8_t* p) noexcept
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* p) noexcept
{
    return le16(p) | le16(p + 2) << 16;
}

std::uint64_t le64(const std::uint8_t* p) noexcept
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

// Bits above the low 16 are dropped, which put32 relies on when it passes its whole value for the
// first half.
void put16(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) noexcept
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

void put64(std::uint8_t* p, std::uint64_t v) noexcept
{
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// Ids go out with the highest byte first, unlike the numbers: 0x4C495354 becomes the characters
// "LIST".
void putId(std::uint8_t* p, std::uint32_t id) noexcept
{
    p[0] = std::uint8_t(id >> 24);
    p[1] = std::uint8_t(id >> 16);
    p[2] = std::uint8_t(id >> 8);
    p[3] = std::uint8_t(id);
}

// Appends a kept chunk as it stands in a file: id, size, data and a pad byte when the size is odd.
void appendChunk(std::vector<std::uint8_t>& bytes, const WaveRawChunk& chunk)
{
    const std::size_t at = bytes.size();
    // The resize fills with zeros, so the pad byte needs no write of its own: a chunk of 3 bytes
    // takes 8 + 3 + 1 = 12.
    bytes.resize(at + 8 + chunk.size() + (chunk.size() & 1), 0);
    putId(bytes.data() + at, chunk.id());
    // The size field leaves out the pad byte; a reader infers it from the odd size.
    put32(bytes.data() + at + 4, std::uint32_t(chunk.size()));
    chunk.copyTo(bytes.data() + at + 8);
}

// Must count exactly what appendChunk produces, because writeHeader puts the total into the header
// before the trailing chunks are written.
std::uint64_t chunkBytes(const std::vector<std::unique_ptr<WaveRawChunk>>& chunks) noexcept
{
    std::uint64_t total = 0;
    for (const auto& chunk : chunks)
        total += 8 + chunk->size() + (chunk->size() & 1);
    return total;
}

[[noreturn]] void throwHeaderError()
{
    throw base::core::IOException(base::core::String("Could not read wav File header."));
}

} // namespace

// The destination needs room for size() bytes; a pad byte is left to the caller.
void WaveRawChunk::copyTo(std::uint8_t* destination) const noexcept
{
    std::memcpy(destination, data_.get(), size_);
}

WaveSampleFile::~WaveSampleFile() = default; // the RiffFile closes, removing an unfinished new file

// Nothing is checked here; open does that for writing. It belongs before that call, since
// blockAlign_ is derived there and appending uses it together with the channel count. Opening for
// reading replaces these values with those of the file.
void WaveSampleFile::setFormat(const SampleFileFormat& format) noexcept
{
    sampleFormat_ = format.sampleFormat;
    channels_ = format.channels;
    sampleRate_ = format.sampleRate;
    frameCount_ = 0;
}

void WaveSampleFile::open(const base::core::String& path, std::uint64_t riffStart, std::int32_t mode)
{
    // Checked first, so a wrong mode leaves a file that is already open untouched.
    if (mode < readWrite || mode > write)
        throw base::core::IOException(base::core::String("Invalid File mode"));
    // This closes the RiffFile directly, without the trailing chunks and final header that
    // WaveSampleFile::close() writes, so a recording has to be closed before the object is opened
    // again.
    file_.close();
    open_ = false;
    mode_ = closed;
    writeFailed_ = false;
    if (mode == write) {
        // Tested before the file is created, so an unsupported format leaves nothing on disk.
        if (!isWritable(sampleFormat_) || channels_ < 1 || channels_ > maxChannels || sampleRate_ < 1)
            throw base::core::IOException(base::core::String::fromUtf8(
                ("Unsupported sample format for \"" + path.toUtf8() + "\": Invalid argument").c_str()));
        blockAlign_ = std::uint32_t(channels_ * bytesPerSample(sampleFormat_));
        frameCount_ = 0;
        stillRecording_ = false;
        file_.setRiffStart(0);
        file_.open(path, File::typeWrite);
        // Set before writeHeader, because dataByteSize() looks at the mode: in any other mode it
        // would return the byte count of a file read earlier.
        mode_ = write;
        open_ = true;
        try {
            // The header's length is where the data begins, and it stays fixed from here on. Later
            // headers are written over this one, so the chunks in before_ must keep their total
            // size while the file is being written.
            dataOffset_ = writeHeader(false);
        } catch (...) {
            file_.close();
            open_ = false;
            mode_ = closed;
            throw;
        }
        return;
    }
    file_.setRiffStart(riffStart);
    file_.open(path, mode == readWrite ? File::typeReadWrite : File::typeRead);
    if (!readHeader())
        throwHeaderError(); // the file stays open until the object goes, as the reader found it
    // Set only once the header is accepted; until then readFrameRange throws and flush and close
    // do nothing.
    mode_ = mode;
    open_ = true;
}

// Turns the bytes in fmt_ into format, channels, rate and block align. The members are assigned
// after the last check, so a refused chunk does not change them.
bool WaveSampleFile::parseFormatChunk()
{
    const std::uint32_t tag = le16(fmt_);
    bool isFloat;
    // In an extensible chunk the tag itself says nothing about the samples; the kind at offset 24
    // takes its place, 1 for integer and 3 for float.
    if (tag == 0xFFFE) {
        const std::uint32_t kind = le32(fmt_ + 24);
        if ((kind != 1 && kind != 3) || std::memcmp(fmt_ + 28, subFormatTail, sizeof subFormatTail) != 0)
            return false;
        isFloat = kind == 3;
    } else if (tag == 1 || tag == 3) {
        isFloat = tag == 3;
    } else {
        return false;
    }
    const std::uint32_t bits = le16(fmt_ + 14);
    SampleFormat format;
    if (isFloat) {
        if (bits != 32)
            return false;
        format = Float32;
    } else {
        switch (bits) {
        case 8:
            format = PCM8;
            break;
        case 16:
            format = PCM16;
            break;
        case 24:
            format = PCM24;
            break;
        case 32:
            format = PCM32;
            break;
        default:
            return false;
        }
    }
    const std::int32_t channels = std::int32_t(le16(fmt_ + 2));
    const std::uint32_t rate = le32(fmt_ + 4);
    // Stereo PCM24 must state 2 * 3 = 6 here; a file with padded samples is refused.
    const std::uint32_t blockAlign = le16(fmt_ + 12);
    // Checked here because the frame count divides by the block align and the readers trust it.
    if (channels < 1 || channels > maxChannels || rate == 0 || rate > 0x7fffffffu ||
        blockAlign != std::uint32_t(channels * bytesPerSample(format)))
        return false;
    sampleFormat_ = format;
    channels_ = channels;
    sampleRate_ = std::int32_t(rate);
    blockAlign_ = blockAlign;
    return true;
}

// Scans the chunks of the image and returns false for a file that cannot be used. A fmt chunk is
// required, but a data chunk is not: without one the file has zero frames. The counts of a plain
// file are cut to what is there, while those of a wide file must fit or the file is refused.
bool WaveSampleFile::readHeader()
{
    before_.clear();
    after_.clear();
    sampleFormat_ = Unset;
    channels_ = sampleRate_ = 0;
    blockAlign_ = 0;
    // A ds64Offset_ of 0 later tells rewriteTail that the file has no such chunk, so a value from
    // an earlier file must not survive.
    frameCount_ = dataOffset_ = dataBytesRead_ = ds64Offset_ = 0;
    stillRecording_ = false;
    RiffFile::Header header;
    try {
        header = file_.readRiffHeader();
    } catch (const base::core::IOException&) {
        return false;
    }
    if (header.id != idRiff && header.id != idRf64 && header.id != idRrec && header.id != idRr64)
        return false;
    const bool wide = header.id == idRf64 || header.id == idRr64;
    stillRecording_ = header.id == idRrec || header.id == idRr64;
    const std::uint64_t start = file_.riffStart();
    const std::int64_t fileSize = file_.currentSize();
    bool formatRead = false;
    bool dataMet = false;
    bool ds64Met = false;
    std::uint64_t ds64DataBytes = 0;
    std::uint64_t ds64Frames = 0;
    std::uint64_t keptBytes = 0;
    try {
        // Skips the id, the size and the form type, four bytes each.
        file_.seek(start + 12);
        // The second bound limits the work for a file made of a great many tiny chunks.
        for (std::int32_t scanned = 0;
             file_.position() - start < file_.riffLength() && scanned < maxScannedChunks; ++scanned) {
            const RiffFile::ChunkHeader chunk = file_.readChunkHeader();
            const std::uint64_t at = file_.position() - start;
            // What the file holds behind this chunk's header.
            const std::uint64_t room =
                fileSize > std::int64_t(file_.position()) ? std::uint64_t(fileSize) - file_.position() : 0;
            if (chunk.id == idData) {
                if (!formatRead || (wide && !ds64Met))
                    return false; // the frame count needs the block align and the 64-bit counts
                dataMet = true;
                dataOffset_ = at;
                // A data chunk that claims more than the file holds gives the frames that are there.
                dataBytesRead_ = wide ? ds64DataBytes : std::min<std::uint64_t>(chunk.size, room);
                // The division is defined because a fmt chunk has been accepted, which makes
                // blockAlign_ at least 1. The wide counts are taken unchecked here and tested
                // after the scan.
                frameCount_ = wide ? ds64Frames : dataBytesRead_ / blockAlign_;
                // The data size worked out here replaces the one in the chunk header, which in a
                // wide file is only a filler; 5 bytes of data are skipped as 6.
                file_.setSkipSize(dataBytesRead_ + (dataBytesRead_ & 1));
                file_.skipChunk();
            } else if (chunk.id == idDs64) {
                // The total size is at offset 0, the data bytes at 8 and the frame count at 16, as
                // writeHeader lays them out.
                std::uint8_t bytes[28] = {};
                file_.readChunkData(bytes, sizeof bytes);
                // The frame count comes from the ds64 met before the data: a later one that says
                // otherwise would pass a count that no check saw.
                if (ds64Met && (le64(bytes + 8) != ds64DataBytes || le64(bytes + 16) != ds64Frames))
                    return false;
                ds64DataBytes = le64(bytes + 8);
                ds64Frames = le64(bytes + 16);
                ds64Offset_ = at;
                ds64Met = true;
            } else if (chunk.id == idFmt) {
                // Likewise one behind the data, which would change the block align that the frame
                // count was taken with.
                std::uint8_t bytes[sizeof fmt_] = {};
                file_.readChunkData(bytes, sizeof bytes);
                if (dataMet && std::memcmp(bytes, fmt_, sizeof fmt_) != 0)
                    return false;
                std::memcpy(fmt_, bytes, sizeof fmt_);
                if (!parseFormatChunk())
                    return false;
                formatRead = true;
            } else if (chunk.size > room || chunk.size > maxKeptChunkBytes - keptBytes ||
                       before_.size() + after_.size() >= maxKeptChunks) {
                file_.skipChunk(); // cut short (the scan ends at the cut), or past what is kept
            } else {
                // Allocated only now that the size is known to fit both the rest of the file and
                // the limit on kept bytes.
                auto kept = std::make_unique<WaveRawChunk>(chunk.id, chunk.size);
                file_.readChunkData(kept->data(), chunk.size);
                // The check above admits at most maxKeptChunkBytes - keptBytes, so the sum stays
                // within the limit and that subtraction cannot wrap.
                keptBytes += chunk.size;
                (dataMet ? after_ : before_).push_back(std::move(kept));
            }
        }
    } catch (const base::core::IOException&) {
        // the end of the file inside a chunk header, or a failed read: the header is what was read
    } catch (const std::bad_alloc&) {
    }
    if (!formatRead)
        return false;
    if (dataMet && wide) {
        const std::uint64_t room =
            fileSize > std::int64_t(start + dataOffset_) ? std::uint64_t(fileSize) - start - dataOffset_ : 0;
        // Dividing avoids the overflow that a huge frame count times the block align could cause:
        // 400 bytes with a block align of 4 allow 100 frames.
        if (dataBytesRead_ > room || frameCount_ > dataBytesRead_ / blockAlign_)
            return false;
    }
    return true;
}

// Renews only the counts and the recording state, without a new scan: format, block align and data
// offset stay as open found them. An unknown header id changes nothing, and a wide header with
// impossible counts throws before any member is assigned.
void WaveSampleFile::refreshHeader()
{
    const RiffFile::Header header = file_.readRiffHeader();
    const bool wide = header.id == idRf64 || header.id == idRr64;
    if (!wide && header.id != idRiff && header.id != idRrec)
        return;
    std::uint64_t dataBytes;
    std::uint64_t frames;
    if (wide) {
        // The writer puts the ds64 chunk right behind the form type.
        file_.seek(file_.riffStart() + 20);
        std::uint8_t ds64[24];
        file_.readFully(ds64, sizeof ds64);
        // Signed, because the file may now end before the data offset.
        const std::int64_t room = file_.currentSize() - std::int64_t(file_.riffStart() + dataOffset_);
        dataBytes = le64(ds64 + 8);
        frames = le64(ds64 + 16);
        if (room < 0 || dataBytes > std::uint64_t(room) || frames > dataBytes / blockAlign_)
            throwHeaderError();
    } else {
        std::uint8_t bytes[4];
        // The four bytes in front of the data are the size field of the data chunk.
        file_.seek(file_.riffStart() + dataOffset_ - 4);
        file_.readFully(bytes, 4);
        const std::int64_t room = file_.currentSize() - std::int64_t(file_.riffStart() + dataOffset_);
        dataBytes = std::min<std::uint64_t>(le32(bytes), std::uint64_t(std::max<std::int64_t>(room, 0)));
        frames = dataBytes / blockAlign_;
    }
    // A file still being written carries the counts of its writer's last flush: the stream grows
    // with them while the recording goes on.
    stillRecording_ = header.id == idRrec || header.id == idRr64;
    dataBytesRead_ = dataBytes;
    frameCount_ = frames;
}

// While writing, the size follows from whole frames, so the rest of a frame cut off by a failed
// write is not counted. Otherwise it is the size found in the header, which may end in part of a
// frame.
std::uint64_t WaveSampleFile::dataByteSize() const noexcept
{
    return mode_ == write ? frameCount_ * blockAlign_ : dataBytesRead_;
}

// The end is exclusive: with data at 80 and a block align of 4, frames 10 to 20 are bytes 120 to
// 160. Callers add riffStart() to get a position in the file.
std::pair<std::uint64_t, std::uint64_t> WaveSampleFile::frameRangeToByteRange(std::int64_t first,
                                                                              std::int64_t end) const noexcept
{
    return {std::uint64_t(first) * blockAlign_ + dataOffset_, std::uint64_t(end) * blockAlign_ + dataOffset_};
}

bool WaveSampleFile::readFrames(const std::uint8_t* bytes, float* const* channels,
                                std::int64_t frames) const noexcept
{
    return readSamples(sampleFormat_, bytes, channels, channels_, frames);
}

// Fills the target from its frame 0. The range is checked against the target but not against the
// frame count, so the caller keeps it within the file's frames; behind them may lie the bytes of
// other chunks.
void WaveSampleFile::readFrameRange(std::int64_t first, std::int64_t end, SampleBlockBuffer& target)
{
    if (first < 0 || end < first || end - first > target.frames() || target.channels() < channels_ ||
        target.layers() != 1 || !open_ || mode_ == write)
        throw base::core::IOException(base::core::String("Invalid frame range"));
    const std::int64_t frames = end - first;
    const auto [from, to] = frameRangeToByteRange(first, end);
    scratch_.resize(to - from);
    file_.seek(file_.riffStart() + from);
    // A data chunk cut short: what is there, and zeros for the frames past the end of the file.
    std::uint64_t got = 0;
    try {
        // One read may deliver less than was asked for, so it repeats until the range is full or
        // the end of the file is signalled.
        while (got < scratch_.size())
            got += file_.read(scratch_.data() + got, scratch_.size() - got);
    } catch (const base::core::EOSException&) {
    }
    // A frame cut off by the end of the file is dropped: 10 bytes with a block align of 4 give 2
    // frames.
    const std::int64_t whole = std::int64_t(got / blockAlign_);
    if (!readFrames(scratch_.data(), target.signals(), whole))
        target.clearRange(0, frames);
    else if (whole < frames)
        target.clearRange(whole, frames - whole);
}

// The block is blockFrames long whatever the range, and a longer range throws. The minimum of one
// channel lets a block be created even when no file has been opened, so that readFrameRange
// reports the error.
base::core::SmartPtr<SampleBlockBuffer> WaveSampleFile::readBlock(std::int64_t first, std::int64_t end)
{
    auto block = SampleBlockBuffer::create(blockFrames, std::max(channels_, 1), 1);
    readFrameRange(first, end, *block); // created zeroed: the frames behind the range stay 0
    return block;
}

// Writes everything up to the first data byte and returns its length. It serves for the first
// header, for each flush and for the final one, which differs in its id.
std::uint64_t WaveSampleFile::writeHeader(bool final)
{
    file_.seek(file_.riffStart());
    const std::uint64_t dataBytes = dataByteSize();
    const std::uint64_t keptBefore = chunkBytes(before_);
    // Counts the trailing chunks even before they are written, so the choice of the wide form
    // already allows for them.
    const std::uint64_t total = headerBytes + keptBefore + dataBytes + (dataBytes & 1) + chunkBytes(after_);
    const bool wide = total >= wideThreshold_;
    // 12 bytes of file header, 36 of ds64 or JUNK and 24 of fmt make 72.
    std::vector<std::uint8_t> bytes(72, 0);
    std::uint8_t* h = bytes.data();
    putId(h, final ? (wide ? idRf64 : idRiff) : (wide ? idRr64 : idRrec));
    put32(h + 4, wide ? 0xFFFFFFFFu : std::uint32_t(total - 8));
    std::memcpy(h + 8, "WAVE", 4);
    // JUNK holds the place of a ds64 chunk of equal size, so a recording that outgrows the 32-bit
    // sizes becomes wide without moving its data.
    std::memcpy(h + 12, wide ? "ds64" : "JUNK", 4);
    put32(h + 16, 28);
    if (wide) {
        put64(h + 20, total - 8);
        put64(h + 28, dataBytes);
        put64(h + 36, frameCount_);
    }
    std::memcpy(h + 48, "fmt ", 4);
    put32(h + 52, 16);
    put16(h + 56, sampleFormat_ == Float32 ? 3 : 1);
    put16(h + 58, std::uint32_t(channels_));
    put32(h + 60, std::uint32_t(sampleRate_));
    put32(h + 64, std::uint32_t(sampleRate_) * blockAlign_);
    put16(h + 68, blockAlign_);
    put16(h + 70, std::uint32_t(8 * bytesPerSample(sampleFormat_)));
    for (const auto& chunk : before_)
        appendChunk(bytes, *chunk);
    const std::size_t dataHeader = bytes.size();
    bytes.resize(dataHeader + 8);
    std::memcpy(bytes.data() + dataHeader, "data", 4);
    // The filler value sends a reader to the ds64 chunk for the real size.
    put32(bytes.data() + dataHeader + 4, wide ? 0xFFFFFFFFu : std::uint32_t(dataBytes));
    file_.writeFully(bytes.data(), bytes.size());
    return bytes.size();
}

void WaveSampleFile::writeTrailingChunks()
{
    const std::uint64_t dataBytes = dataByteSize();
    file_.seek(file_.riffStart() + dataOffset_ + dataBytes);
    // Starts with one zero byte when the data size is odd, since chunks begin at even offsets.
    std::vector<std::uint8_t> bytes(dataBytes & 1, 0);
    for (const auto& chunk : after_)
        appendChunk(bytes, *chunk);
    file_.writeFully(bytes.data(), bytes.size());
}

void WaveSampleFile::rewriteTail()
{
    writeTrailingChunks();
    // The new tail may be shorter than the old one, whose remains would otherwise follow it. The
    // position reached here also gives the new total.
    file_.truncateHere();
    // The data stays where it is: only the total in the header (or its ds64 chunk) changes.
    const std::uint64_t total = file_.position() - file_.riffStart();
    std::uint8_t bytes[8];
    if (ds64Offset_ != 0) {
        put64(bytes, total - 8);
        file_.seek(file_.riffStart() + ds64Offset_);
        file_.writeFully(bytes, 8);
    } else {
        put32(bytes, std::uint32_t(std::min<std::uint64_t>(total - 8, 0xFFFFFFFFu)));
        file_.seek(file_.riffStart() + 4);
        file_.writeFully(bytes, 4);
    }
    // Cleared so that a close after a flush does not write the same tail again.
    for (const auto& chunk : after_)
        chunk->setChanged(false);
}

// When writing, this updates the counts under a recording id, so a reader can pick them up with
// refreshHeader. In read-write mode only changes to chunks behind the data are written back.
void WaveSampleFile::flush()
{
    if (!open_)
        return;
    if (mode_ == write) {
        writeHeader(false);
    } else if (mode_ == readWrite && std::any_of(after_.begin(), after_.end(),
                                                 [](const auto& chunk) { return chunk->isChanged(); })) {
        rewriteTail();
    }
}

void WaveSampleFile::close()
{
    if (!open_)
        return;
    // Cleared before anything can throw, so a second close does nothing.
    open_ = false;
    const bool tailChanged =
        std::any_of(after_.begin(), after_.end(), [](const auto& chunk) { return chunk->isChanged(); });
    try {
        if (mode_ == write) {
            // The order matters: the id of a finished file is written only after the tail, and the
            // commit comes after both, so an exception on the way leaves the file uncommitted.
            writeTrailingChunks();
            writeHeader(true);
            file_.commit();
        } else if (mode_ == readWrite && tailChanged) {
            rewriteTail();
        }
    } catch (...) {
        mode_ = closed;
        file_.close();
        throw;
    }
    const bool wasWriting = mode_ == write;
    mode_ = closed;
    file_.close();
    // A failed append only returned false. The file is still finished with the frames that were
    // stored, and then the failure is reported here.
    if (wasWriting && writeFailed_)
        throw base::core::IOException(writeFailure_);
}

// A null source means silence, an interleaved one is a flat float array, and otherwise it is an
// array of channel pointers. Zero or fewer frames succeed without writing, and after one failed
// write all further calls are refused.
bool WaveSampleFile::append(const void* source, std::int64_t frames, bool interleaved)
{
    if (!open_ || mode_ != write || writeFailed_)
        return false;
    if (frames <= 0)
        return true;
    // A flush leaves the position behind the header, so the end of the data is looked up each
    // time.
    file_.seek(file_.riffStart() + dataOffset_ + dataByteSize());
    scratch_.resize(std::size_t(std::min(frames, framesPerWrite)) * blockAlign_);
    for (std::int64_t done = 0; done < frames;) {
        // 2500 frames are written as 1024, 1024 and 452.
        const std::int64_t n = std::min(framesPerWrite, frames - done);
        const std::uint64_t bytes = std::uint64_t(n) * blockAlign_;
        if (!source) {
            // Zero bytes are silence in each writable format; PCM8, where silence is 128, is
            // refused by open.
            std::memset(scratch_.data(), 0, bytes);
        } else if (interleaved) {
            writeInterleavedSamples(sampleFormat_, static_cast<const float*>(source) + done * channels_,
                                    n * channels_, scratch_.data());
        } else {
            const float* const* channels = static_cast<const float* const*>(source);
            // The fixed array is large enough because open has limited the channels to
            // maxChannels.
            const float* at[maxChannels];
            for (std::int32_t c = 0; c < channels_; ++c)
                at[c] = channels[c] + done;
            writeSamples(sampleFormat_, at, channels_, n, scratch_.data());
        }
        const std::uint64_t written = file_.writeAtMost(scratch_.data(), bytes);
        // Only whole frames that reached the disk count; the header never claims more.
        frameCount_ += written / blockAlign_;
        // The failure text is saved for close, and the flag stops later frames from landing behind
        // a gap.
        if (written < bytes) {
            writeFailed_ = true;
            writeFailure_ = file_.failureText();
            return false;
        }
        done += n;
    }
    return true;
}

bool WaveSampleFile::writeInterleaved(const float* samples, std::int64_t frames)
{
    return append(samples, frames, true);
}

bool WaveSampleFile::writeFrames(const float* const* channels, std::int64_t frames)
{
    return append(channels, frames, false);
}

// The null source selects the zero fill, so the interleaved flag has no effect here.
bool WaveSampleFile::writeSilence(std::int64_t frames)
{
    return append(nullptr, frames, true);
}

} // namespace engine
