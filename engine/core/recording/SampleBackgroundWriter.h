#pragma once

#include "engine/core/files/SampleFile.h"
#include "engine/core/runtime/SampleWriter.h"

#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioBuffer;
class WaveSampleFile;

// One recorded stream's way to disk. The audio thread hands it frames (appendSamples); it gathers
// them in blocks of 4096 frames, copies each full block into blocks of the writer's chunk pool and
// posts a write job to the "Sample writer" thread, which opens the WAV file (24-bit, "RREC" while
// it is written), writes the blocks and closes it ("RIFF"), then calls onFileFinished with the
// frames on disk.
//
// Audio thread: start, appendSamples, flushBlock, finish, retryPending. Writer thread: the jobs and
// onFileFinished. The file and its path belong to the writer thread alone.
//
// Failures never stop the writer thread: a file that cannot be made (or whose name is refused) is
// reported on standard error and that stream's later jobs only return their blocks; a block the
// pool cannot give is written as silence of its length; a job the full ring refuses is counted (a
// write job's frames are lost, so the file is shorter, and the finish is retried at the next call
// from the audio thread). The reported frame count is always the count on disk. Known weakness: a
// stream whose open job the full ring refused is dropped whole and reports no end; the ring holds
// 65,536 jobs, so only a writer thread stalled for minutes gets there.
class SampleBackgroundWriter
{
public:
    static constexpr std::int32_t blockFrames = 4096;

    explicit SampleBackgroundWriter(SampleWriter& thread);
    // Model thread: waits until the thread has run the jobs still queued for this writer. A class
    // that overrides onFileFinished calls waitForQueuedJobs in its own destructor, so that no
    // finish job reaches it half destroyed.
    virtual ~SampleBackgroundWriter();
    SampleBackgroundWriter(const SampleBackgroundWriter&) = delete;
    SampleBackgroundWriter& operator=(const SampleBackgroundWriter&) = delete;

    // Begins stream `streamId` into makeRecordingFileName(directory, baseName, number), mono or
    // stereo (other channel counts store nothing), dropping the first `skipFrames` frames handed
    // in. The names are shared, never referred into their owner's storage; a null base name (no
    // file-name provider) or a name that would leave the project is refused on the writer thread:
    // reported on standard error, the stream's blocks returned, its end reporting 0 frames. The
    // tail count becomes the skip count.
    void start(std::int32_t streamId, std::shared_ptr<const std::string> directory,
               std::shared_ptr<const std::string> baseName, std::int32_t number, std::int32_t sampleRate,
               std::int32_t channels, std::int32_t skipFrames) noexcept;
    // The same with the project folder as the document holds it: shared by reference count, turned
    // into a path on the writer thread.
    void start(std::int32_t streamId, const base::core::String& directory,
               std::shared_ptr<const std::string> baseName, std::int32_t number, std::int32_t sampleRate,
               std::int32_t channels, std::int32_t skipFrames) noexcept;
    // Frames first .. first + count - 1 of `buffer` (channel 0, or channels 0 and 1).
    void appendSamples(const AudioBuffer& buffer, std::int32_t first, std::int32_t count) noexcept;
    // The partial block, if any, as a write job.
    void flushBlock() noexcept;
    // The last block and the finish job; the writer is idle afterwards (stream id -1).
    void finish() noexcept;
    // Posts a finish that a full ring refused before; true when nothing waits any more.
    bool retryPending() noexcept;

    std::int32_t streamId() const noexcept { return streamId_; }
    bool isIdle() const noexcept { return streamId_ < 0; }
    // Every frame handed in since start, skipped ones included.
    std::uint64_t framesOffered() const noexcept { return framesOffered_; }
    // Frames still to write after the recording's stop (the start's skip, see the track recorder).
    std::int32_t tailCount() const noexcept { return tail_; }
    void setTailCount(std::int32_t frames) noexcept { tail_ = frames; }
    // Jobs the full ring refused (their frames lost).
    std::int64_t refusedJobs() const noexcept { return refused_.load(std::memory_order_relaxed); }
    // Blocks the pool could not give (written as silence).
    std::int64_t writeUnderruns() const noexcept { return underruns_.load(std::memory_order_relaxed); }
    // Jobs posted and not yet run by the thread (the destructor waits for them).
    std::int32_t queuedJobs() const noexcept { return outstanding_.load(std::memory_order_acquire); }

protected:
    // Model thread: returns once the thread has run every job queued for this writer (at once
    // when the thread does not run: it then deletes its jobs unrun).
    void waitForQueuedJobs() noexcept;
    // Writer thread, once the file is closed: the stream id and the frames on disk (0 when the
    // file could not be made).
    virtual void onFileFinished(std::int32_t streamId, std::int64_t frames);

private:
    struct OpenJob;
    struct WriteJob;
    struct FinishJob;
    friend struct OpenJob;
    friend struct WriteJob;
    friend struct FinishJob;

    // Writer thread.
    // No base name (null): the recording has no file-name provider, and its file is refused.
    void openFile(const std::string& directory, const std::string* baseName, std::int32_t number,
                  std::int32_t streamId, const SampleFileFormat& format);
    void writeChunk(float* left, float* right, std::int32_t frames);
    void finishFile();

    // False when the ring refused the job (counted; the job is freed).
    bool post(std::unique_ptr<SampleWriterJob> job) noexcept;
    // The job back when the ring refused it.
    std::unique_ptr<SampleWriterJob> postOrKeep(std::unique_ptr<SampleWriterJob> job) noexcept;
    // Writer thread: the last touch of the writer by a job.
    void jobDone() noexcept;

    void startStream(std::int32_t streamId, std::shared_ptr<const std::string> directory,
                     const base::core::String* directoryText, std::shared_ptr<const std::string> baseName,
                     std::int32_t number, std::int32_t sampleRate, std::int32_t channels,
                     std::int32_t skipFrames) noexcept;

    SampleWriter& thread_;
    RecordingChunkPool& pool_;

    // Audio thread.
    std::int32_t streamId_ = -1;
    std::uint64_t framesOffered_ = 0;
    std::int32_t fill_ = 0;
    std::int32_t skip_ = 0;
    std::int32_t tail_ = 0;
    SampleFileFormat format_;
    std::unique_ptr<float[]> blocks_[2];
    std::unique_ptr<SampleWriterJob> pendingFinish_;
    // The stream's open job could not be posted: its frames are counted and dropped.
    bool dropping_ = false;
    std::atomic<std::int64_t> refused_{0};
    std::atomic<std::int64_t> underruns_{0};
    // Jobs posted and not yet run.
    std::atomic<std::int32_t> outstanding_{0};

    // Writer thread.
    std::unique_ptr<WaveSampleFile> file_;
    std::string path_;
    std::int32_t finishedStreamId_ = -1;
    std::vector<float> interleaved_;
};

} // namespace engine
