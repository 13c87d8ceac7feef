#include "engine/core/media/SampleStream.h"

#include "engine/core/media/MediaItem.h"
#include "engine/core/media/MediaJobs.h"
#include "engine/core/media/MediaManager.h"

#include "base/platform/ThreadControl.h"

namespace engine {

namespace {

struct SpinLocked
{
    explicit SpinLocked(SampleStream& stream) noexcept : stream(stream) { stream.lock(); }
    ~SpinLocked() { stream.unlock(); }
    SampleStream& stream;
};

} // namespace

SampleStream::~SampleStream()
{
    SpinLocked locked(*this);
    needsService_ = true;
    serviceBlocks(0); // frees every block nobody wants
    file_.close();
}

void SampleStream::lock() noexcept
{
    for (std::uint32_t round = 0;; ++round) {
        std::int32_t expected = 0;
        if (locked_.load(std::memory_order_relaxed) == 0 &&
            locked_.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
        base::platform::pauseWhileWaiting(round);
    }
}

void SampleStream::open(const base::core::String& path, std::uint64_t offset)
{
    {
        SpinLocked locked(*this);
        file_.open(path, offset, WaveSampleFile::read);
        length_ = file_.frameCount();
    }
    if (file_.isStillRecording())
        postPoll();
}

void SampleStream::pollRecording()
{
    bool recording;
    {
        SpinLocked locked(*this);
        file_.refreshHeader();
        length_ = file_.frameCount();
        recording = file_.isStillRecording();
    }
    if (recording && owner_ && owner_->manager().isQueueRunning())
        postPoll();
}

void SampleStream::serviceBlocks(std::int64_t) noexcept
{
    // The block cache frees and loads here; without blocks there is nothing to service.
    needsService_ = false;
}

void SampleStream::postPoll()
{
    auto job = std::make_unique<PollRecordingSampleJob>(base::core::SmartPtr<SampleStream>(this));
    if (owner_)
        owner_->postJob(std::move(job));
    else
        job->run();
}

} // namespace engine
