#pragma once

#include "engine/core/memory/RecordingChunkPool.h"
#include "engine/core/runtime/PointerRing.h"

#include "base/core/GenericThread.h"
#include "base/core/Semaphore.h"

#include <cstdint>
#include <memory>

namespace engine {

// One piece of background writing (a recording's samples to its file).
class SampleWriterJob
{
public:
    virtual ~SampleWriterJob() = default;
    virtual void run() = 0;
};

// The "Sample writer" thread: runs the jobs posted into its ring, one release of its semaphore per
// job. The stop marker, the value 1 in place of a job, ends it after the jobs before it. It owns
// the pool of blocks in which recordings hand their samples over (one pool per engine process).
class SampleWriter
{
public:
    SampleWriter();
    // Stops the thread if it still runs (stop marker) and waits for it.
    ~SampleWriter();
    SampleWriter(const SampleWriter&) = delete;
    SampleWriter& operator=(const SampleWriter&) = delete;

    void start();
    // Takes the job; any thread.
    void post(std::unique_ptr<SampleWriterJob> job);
    // The audio thread's post: never waits. A full ring refuses the job (counted in
    // refusedJobCount) and hands it back to the caller.
    std::unique_ptr<SampleWriterJob> tryPost(std::unique_ptr<SampleWriterJob> job) noexcept;
    std::int64_t refusedJobCount() const noexcept { return ring_.refusedCount(); }
    RecordingChunkPool& chunkPool() noexcept { return chunks_; }
    // Pushes the stop marker and wakes the thread once; it ends after the jobs before the marker.
    void stop();
    // Waits until the thread has ended.
    void join();
    bool hasEnded() const noexcept { return ended_.load(); }
    // Whether the thread runs jobs: started and not yet ended.
    bool isRunning() const noexcept { return started_.load() && !ended_.load(); }

private:
    static void run(void* self);

    RecordingChunkPool chunks_;
    PointerRing<SampleWriterJob> ring_;
    base::core::Semaphore semaphore_;
    std::atomic<bool> stopSent_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::unique_ptr<base::core::GenericThread> thread_;
};

} // namespace engine
