#pragma once

#include "engine/core/files/SampleBlockBuffer.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/media/GrowableChunkedArray.h"

#include "base/core/Object.h"
#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class MediaItem;
class MediaJob;
class MediaManager;
class SamplePrimeLocation;
class SampleStream;

// What one prime location wants of a stream: a level per block (0 nothing, 1 samples, 2 samples
// and subbands) for the blocks the stream had when it was made, either as one byte per block or,
// for a location that wants one run of blocks, as that run (made without allocating, on the audio
// thread). Made on the poster's thread, kept by the stream once a job delivers it.
struct BlockLevelSnapshot
{
    const SamplePrimeLocation* location = nullptr;
    std::vector<std::uint8_t> levels;
    std::int64_t runFirst = 0; // blocks runFirst to runLast want runLevel
    std::int64_t runLast = -1;
    std::int32_t runLevel = 0;

    std::int32_t levelOf(std::int64_t block) const noexcept
    {
        if (block >= 0 && block < std::int64_t(levels.size()))
            return levels[std::size_t(block)];
        return block >= runFirst && block <= runLast ? runLevel : 0;
    }
};

// The record of one block of a stream. samples and subbands each hold one counted reference while
// set; the audio thread loads them (acquire) inside the read gate. held, wanted and changedAt
// belong to the stream's spin lock.
struct SampleStreamBlock
{
    enum Level : std::int32_t {
        nothing = 0,
        samplesOnly = 1,
        withSubbands = 2,
        destroyed = 3,
    };

    std::atomic<SampleBlockBuffer*> samples{nullptr};
    std::atomic<SampleBlockBuffer*> subbands{nullptr};
    std::int32_t held = nothing;
    std::int32_t wanted = nothing;
    std::int64_t changedAt = 0; // the media clock's milliseconds when wanted last changed
    SampleStream* stream = nullptr;
    std::int32_t index = -1; // frames index x 65536 to index x 65536 + 65535
};

// The block cache of one audio file, behind a loaded sample media item. The file is cut into
// blocks of 65536 frames; a block is in memory while a prime location's snapshot wants it (with
// its subband signals at level 2) and goes 20 s after the last stopped wanting it. Loading, subband
// generation and freeing run on the "Media Queue" (or on a poster under the media lock while the
// queue is stopped), under the stream's spin lock; the audio thread reads without locks inside the
// read gate, and a block that is not there reads as silence and counts as a read underrun.
//
// Counted (SmartPtr): the item holds one reference while loaded, jobs and prime locations their
// own; it dies on the queue side.
class SampleStream final : public base::core::Object
{
public:
    static constexpr std::int32_t blockShift = 16;
    static constexpr std::int64_t blockFrames = std::int64_t(1) << blockShift;
    static constexpr std::int64_t keepMillis = 20000; // a block nobody wants stays this long
    static constexpr std::int32_t subbandCount = 4;
    static constexpr std::int32_t gateClosed = -1000;

    // owner: the item whose manager runs the stream's jobs and counts its statistics; null runs
    // the jobs at once.
    explicit SampleStream(MediaItem* owner) noexcept : owner_(owner) {}
    ~SampleStream() override;

    // Opens the file for reading at the byte offset; IOException from the file passes on. A file
    // still being recorded gets its first poll job.
    void open(const base::core::String& path, std::uint64_t offset);
    // Reads the header again and takes the new length; while the file is still being recorded and
    // the queue runs, posts the next poll. Queue side.
    void pollRecording();
    // Takes the frame count; the block table grows to match and never shrinks. Spin lock held.
    void setLength(std::uint64_t frames);

    // The levels that location wants now, for the blocks the stream has. Poster's thread.
    BlockLevelSnapshot makeSnapshot(const SamplePrimeLocation& location) const;
    // Spin lock held (the referrer jobs): takes the snapshot and services the blocks.
    void addSnapshot(BlockLevelSnapshot snapshot);
    // Spin lock held: frees every snapshot of location; services at once only when there was none
    // and service is set.
    void removeSnapshot(const SamplePrimeLocation* location, bool service);
    std::int32_t maxWantedLevel(std::int64_t block) const noexcept;

    // Under the media lock and the spin lock, services the blocks at the media clock's time; an
    // exception is one line "SampleStream exception:" on standard error. Not from inside a job.
    void serviceNow();
    // Frees, loads and filters what the snapshots want, when needsService is set. timeMillis 0
    // frees every block nobody wants at once. The caller holds the spin lock. A failed block read
    // ends the service there and leaves it to be tried again.
    void serviceBlocks(std::int64_t timeMillis);
    // serviceBlocks with an exception reported as by serviceNow: the first failure only, until a
    // service ends well again. The caller holds the spin lock.
    void serviceReporting(std::int64_t timeMillis) noexcept;
    void setNeedsService() noexcept { needsService_.store(true, std::memory_order_release); }
    bool needsService() const noexcept { return needsService_.load(std::memory_order_acquire); }

    // frames (at most 65536) consecutive floats of channel from the signed frame position: a
    // pointer into the cached block when the read stays inside one block, else scratch (at least
    // frames floats) filled from the two blocks. Silence where there is no data; a block of the
    // stream that is not loaded is a read underrun, which sets *underrun (when not null) to 1 and
    // raises the read-underrun indicator. Audio thread, inside the read gate; never blocks,
    // allocates or throws.
    const float* readFrames(std::int32_t channel, std::int64_t position, std::int32_t frames, float* scratch,
                            std::uint8_t* underrun) noexcept;
    // The same for the subband signal of band (0 to 3) and channel (0 or 1).
    const float* readSubbandFrames(std::int32_t band, std::int32_t channel, std::int64_t position,
                                   std::int32_t frames, float* scratch, std::uint8_t* underrun) noexcept;

    // The read gate: readers enter and leave around every group of reads; freeing a block closes
    // it until no reader is inside.
    void enterReadGate() noexcept;
    void leaveReadGate() noexcept { readerCount_.fetch_sub(1, std::memory_order_release); }
    class Reading
    {
    public:
        explicit Reading(SampleStream& stream) noexcept : stream_(stream) { stream_.enterReadGate(); }
        ~Reading() { stream_.leaveReadGate(); }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        SampleStream& stream_;
    };

    void lock() noexcept;
    void unlock() noexcept { locked_.store(0, std::memory_order_release); }

    // Any thread.
    std::int32_t blockCount() const noexcept { return blockCount_.load(std::memory_order_acquire); }
    std::int32_t channels() const noexcept { return channels_; }
    float sampleRate() const noexcept { return sampleRate_; }
    bool isRecording() const noexcept { return recording_.load(std::memory_order_acquire); }
    // Posts through the owner's manager, or runs the job here without an owner.
    void postJob(std::unique_ptr<MediaJob> job);
    // As postJob, but never waits for room in the queue's ring: false when it is full, and the job
    // stays with the caller (MediaManager::tryPostJob). Audio thread.
    bool tryPostJob(std::unique_ptr<MediaJob>& job);
    // The manager whose queue runs the stream's jobs; null without an owner (they run at once).
    MediaManager* manager() const noexcept;
    bool isQueueRunning() const noexcept;
    // Under the spin lock.
    std::uint64_t length() const noexcept { return length_; }
    WaveSampleFile& file() noexcept { return file_; }
    // The record of a block, for the queue side and tests (spin lock held).
    SampleStreamBlock* block(std::int64_t index) noexcept
    {
        return index < blockCount() ? blocks_.find(index) : nullptr;
    }

private:
    void postPoll();
    std::int64_t nowMillis() const noexcept;
    void loadBlock(SampleStreamBlock& block);
    void freeBlock(SampleStreamBlock& block) noexcept;
    void generateSubbands(SampleStreamBlock& block);
    const float* readSignal(bool subbands, std::int32_t entry, std::int64_t position, std::int32_t frames,
                            float* scratch, std::uint8_t* underrun) noexcept;
    const float* signalOf(std::int64_t block, bool subbands, std::int32_t entry) noexcept;
    void noteUnderrun(std::uint8_t* underrun) noexcept;

    MediaItem* owner_;
    GrowableChunkedArray<SampleStreamBlock> blocks_;
    // Published after the records it counts (release), so a reader never sees a count ahead of them.
    std::atomic<std::int32_t> blockCount_{0};
    std::int32_t channels_ = 0;
    float sampleRate_ = 0.0f;
    float sampleRateReciprocal_ = 0.0f;
    std::uint64_t length_ = 0;
    WaveSampleFile file_;
    base::core::String path_;
    std::atomic<std::int32_t> readerCount_{0};
    std::vector<BlockLevelSnapshot> snapshots_;
    std::atomic<bool> needsService_{false};
    bool failureReported_ = false; // spin lock
    std::atomic<bool> recording_{false};
    std::atomic<std::int32_t> locked_{0};
};

} // namespace engine
