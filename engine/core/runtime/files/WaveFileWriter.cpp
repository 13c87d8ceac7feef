/*
 * Streams interleaved floats into a WAV file as 16-bit, 24-bit or float samples. open() writes a
 * provisional header, append() places converted samples behind it, and close() rewrites the header
 * with the final sizes before it commits the file. frames_ gives both the next write position and
 * those sizes, so it must match what has been written.
 */
#include "engine/core/runtime/files/WaveFileWriter.h"

#include "base/core/Exception.h"
#include "engine/core/runtime/TpdfDither.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace engine {

namespace {

constexpr std::int32_t conversionFrames = 1024;

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

void put64(std::uint8_t* p, std::uint64_t v)
{
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// x scaled, rounded to nearest (ties to even, the processor's mode) and clamped to the format.
std::int32_t toInteger(float x, float scale, float low, float high)
{
    const float y = std::nearbyint(x * scale);
    if (!(y >= low)) // NaN too
        return std::int32_t(low);
    // Full scale is uneven: at 16 bits, 1.0 scales to 32768 and is clamped to 32767, while -1.0
    // gives -32768 exactly.
    return std::int32_t(y > high ? high : y);
}

} // namespace

WaveFileWriter::~WaveFileWriter()
{
    discard();
}

void WaveFileWriter::fail(const char* what)
{
    discard();
    throw base::core::IOException(base::core::String::fromUtf8(
        (std::string(what) + " \"" + path_.toUtf8() + "\": Invalid argument").c_str()));
}

void WaveFileWriter::open(const base::core::String& path, std::int32_t format, std::int32_t channels,
                          std::int32_t sampleRate)
{
    discard();
    // Set before the checks because fail() puts the path into its message.
    path_ = path;
    frames_ = 0;
    switch (format) {
    case sampleFormatInt16:
        bytesPerSample_ = 2;
        break;
    case sampleFormatInt24:
        bytesPerSample_ = 3;
        break;
    case sampleFormatFloat32:
        bytesPerSample_ = 4;
        break;
    default:
        fail("Unsupported sample format for");
    }
    if (channels < 1 || channels > 64 || sampleRate < 1) {
        fail("Unsupported channel count or sample rate for");
    }
    format_ = format;
    channels_ = channels;
    sampleRate_ = sampleRate;
    // Opened only once the arguments have passed, so a rejected format never gets this far.
    file_.open(path);
    writeHeader(false);
}

void WaveFileWriter::writeHeader(bool final)
{
    const std::uint64_t dataBytes = frames_ * std::uint64_t(channels_) * std::uint64_t(bytesPerSample_);
    // RIFF chunks are padded to even length: three mono 24-bit frames are 9 data bytes and take 10
    // in the file.
    const std::uint64_t total = headerBytes + dataBytes + (dataBytes & 1);
    const bool wide = final && total >= (std::uint64_t(1) << 32);
    std::uint8_t h[headerBytes] = {};
    // The RREC tag stays until close(), so a reader that expects RIFF or RF64 does not take an
    // unfinished file for a complete one.
    std::memcpy(h, final ? (wide ? "RF64" : "RIFF") : "RREC", 4);
    put32(h + 4, wide ? 0xFFFFFFFFu : std::uint32_t(final ? total - 8 : headerBytes - 8));
    std::memcpy(h + 8, "WAVE", 4);
    // The JUNK chunk reserves the 28 bytes that ds64 needs, so a file that outgrows 32-bit sizes
    // gets them without moving its samples.
    std::memcpy(h + 12, wide ? "ds64" : "JUNK", 4);
    put32(h + 16, 28);
    if (wide) {
        put64(h + 20, total - 8);
        put64(h + 28, dataBytes);
        put64(h + 36, frames_);
    }
    std::memcpy(h + 48, "fmt ", 4);
    put32(h + 52, 16);
    put16(h + 56, format_ == sampleFormatFloat32 ? 3 : 1);
    put16(h + 58, std::uint32_t(channels_));
    put32(h + 60, std::uint32_t(sampleRate_));
    const std::uint32_t blockAlign = std::uint32_t(channels_ * bytesPerSample_);
    put32(h + 64, std::uint32_t(sampleRate_) * blockAlign);
    put16(h + 68, blockAlign);
    put16(h + 70, std::uint32_t(8 * bytesPerSample_));
    std::memcpy(h + 72, "data", 4);
    // In an RF64 file, 0xFFFFFFFF sends the reader to the 64-bit size in ds64. The pad byte is not
    // counted here.
    put32(h + 76, wide ? 0xFFFFFFFFu : std::uint32_t(final ? dataBytes : 0));
    file_.writeAt(0, h, headerBytes);
    if (final && (dataBytes & 1)) {
        const std::uint8_t pad = 0;
        file_.writeAt(headerBytes + dataBytes, &pad, 1);
    }
}

void WaveFileWriter::append(const float* interleaved, std::int32_t frames)
{
    if (!file_.isOpen() || frames <= 0)
        return;
    const std::uint64_t frameBytes = std::uint64_t(channels_) * std::uint64_t(bytesPerSample_);
    std::uint8_t bytes[conversionFrames * 2 * 4];
    // Whole frames only: the 8192 bytes hold 1365 stereo 24-bit frames, and still 32 frames at the
    // limit of 64 float channels.
    const std::int32_t framesPerChunk = std::int32_t(sizeof bytes) / (channels_ * bytesPerSample_);
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(framesPerChunk, frames - done);
        const std::int32_t samples = n * channels_;
        const float* source = interleaved + std::int64_t(done) * channels_;
        std::uint8_t* out = bytes;
        for (std::int32_t i = 0; i < samples; ++i) {
            switch (format_) {
            case sampleFormatInt16:
                put16(out, std::uint32_t(toInteger(source[i], 32768.0f, -32768.0f, 32767.0f)));
                out += 2;
                break;
            case sampleFormatInt24: {
                const auto v = std::uint32_t(toInteger(source[i], 8388608.0f, -8388608.0f, 8388607.0f));
                out[0] = std::uint8_t(v);
                out[1] = std::uint8_t(v >> 8);
                out[2] = std::uint8_t(v >> 16);
                out += 3;
                break;
            }
            default:
                // Floats are stored unclamped, so values beyond ±1 survive.
                std::memcpy(out, &source[i], 4);
                out += 4;
                break;
            }
        }
        file_.writeAt(headerBytes + frames_ * frameBytes, bytes, std::uint64_t(out - bytes));
        // Advanced only after the write returns, so a write that throws is not counted.
        frames_ += std::uint64_t(n);
        done += n;
    }
}

void WaveFileWriter::close()
{
    if (!file_.isOpen())
        return;
    writeHeader(true);
    file_.commit();
}

void WaveFileWriter::discard() noexcept
{
    file_.discard();
}

} // namespace engine
