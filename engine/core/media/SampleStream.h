#pragma once

#include "engine/core/files/WaveSampleFile.h"

#include "base/core/Object.h"
#include "base/core/String.h"

#include <atomic>
#include <cstdint>

namespace engine {

class MediaItem;

// The reader behind a loaded sample media item: the open file, its format and length, and the
// spin lock that every job touching the stream takes (the audio thread never takes it). A file
// still being recorded is polled once per queue pass until its writer closes it.
//
// Counted (SmartPtr): the item holds one reference while loaded, jobs hold their own.
class SampleStream final : public base::core::Object
{
public:
    // owner: the item whose manager runs the stream's jobs; null runs them at once.
    explicit SampleStream(MediaItem* owner) noexcept : owner_(owner) {}
    ~SampleStream() override;

    // Opens the file for reading at the byte offset; IOException from the file passes on. A file
    // still being recorded gets its first poll job.
    void open(const base::core::String& path, std::uint64_t offset);
    // Reads the header again and takes the new length; while the file is still being recorded and
    // the queue runs, posts the next poll.
    void pollRecording();
    // Frees and loads what the stream's users need, when they changed since the last call. The
    // caller holds the spin lock.
    void serviceBlocks(std::int64_t timeMillis) noexcept;

    void lock() noexcept;
    void unlock() noexcept { locked_.store(0, std::memory_order_release); }

    // Under the spin lock.
    std::uint64_t length() const noexcept { return length_; }
    std::int32_t channels() const noexcept { return file_.channelCount(); }
    std::int32_t sampleRate() const noexcept { return file_.sampleRate(); }
    bool isRecording() const noexcept { return file_.isStillRecording(); }
    WaveSampleFile& file() noexcept { return file_; }

private:
    void postPoll();

    MediaItem* owner_;
    WaveSampleFile file_;
    std::uint64_t length_ = 0;
    bool needsService_ = false;
    std::atomic<std::int32_t> locked_{0};
};

} // namespace engine
