#pragma once

#include "base/core/CreatedFile.h"
#include "base/core/String.h"

#include <cstdint>

namespace engine {

// Writes one WAV file of interleaved frames: 16- or 24-bit integer samples (rounded to nearest and
// clamped) or 32-bit float samples as they stand. The layout is the engine's: "RIFF" (or "RF64"
// from 4 GiB on), a 28-byte "JUNK" chunk that the 64-bit header's "ds64" replaces, a 16-byte
// "fmt " chunk and the "data" chunk from byte 80. While the file is written its header says
// "RREC" with no data, so that a reader sees a file still being written; close writes the final
// header with the real counts.
//
// The file is made new (base::core::CreatedFile): a link, device, pipe or folder at the path is
// refused, and a regular file there is replaced only when the new file is closed, so that a
// render that fails leaves it as it was and removes only what it wrote.
//
// Used by the offline render on the model thread; one thread at a time.
class WaveFileWriter
{
public:
    static constexpr std::int32_t headerBytes = 80;

    WaveFileWriter() noexcept = default;
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;
    // Discards a file that was not closed (see discard).
    ~WaveFileWriter();

    // Creates the file (replacing a regular file at close) and writes the provisional header. format: 1
    // (16-bit), 2 (24-bit) or 4 (float); channels 1 to 64; sampleRate > 0. IOException naming the path when
    // the file cannot be created or the format is not one of these.
    void open(const base::core::String& path, std::int32_t format, std::int32_t channels,
              std::int32_t sampleRate);
    // Appends frames x channels interleaved floats. IOException naming the path when not every byte
    // could be written (a full disk).
    void append(const float* interleaved, std::int32_t frames);
    // Writes the final header and closes the file. IOException naming the path on failure; the
    // file is then discarded.
    void close();
    // Closes the file if it is open and removes what this writer created (a render that failed
    // leaves nothing of its own behind and what was there before untouched).
    void discard() noexcept;

    bool isOpen() const noexcept { return file_.isOpen(); }
    std::uint64_t frameCount() const noexcept { return frames_; }
    const base::core::String& path() const noexcept { return path_; }

private:
    // Discards the file and refuses the format: IOException what + " \"path\": Invalid argument".
    [[noreturn]] void fail(const char* what);
    void writeHeader(bool final);

    base::core::CreatedFile file_;
    base::core::String path_;
    std::int32_t format_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t sampleRate_ = 0;
    std::int32_t bytesPerSample_ = 0;
    std::uint64_t frames_ = 0;
};

} // namespace engine
