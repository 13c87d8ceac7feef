/*
 * Passes jobs to one writing thread as raw pointers. Posting stores the pointer first and releases
 * the semaphore second, and run acquires once for each item it takes. Ownership travels with the
 * pointer: run deletes a job after running it, and the destructor deletes those left over.
 */
#include "engine/core/runtime/SampleWriter.h"

#include <cstdint>
#include <thread>

namespace engine {

namespace {
SampleWriterJob* stopMarker() noexcept
{
    return reinterpret_cast<SampleWriterJob*>(std::uintptr_t{1});
}
constexpr std::int32_t writerPriorityLevel = 3;
} // namespace

SampleWriter::SampleWriter()
    : thread_(std::make_unique<base::core::GenericThread>("Sample writer", writerPriorityLevel, &run, this))
{
}

SampleWriter::~SampleWriter()
{
    stop();
    thread_.reset();
    // The ring allows one consumer, so this waits until the thread is gone. Jobs posted behind the
    // marker are deleted without being run.
    while (SampleWriterJob* job = ring_.take()) {
        if (job != stopMarker())
            delete job;
    }
}

void SampleWriter::start()
{
    started_ = true;
    thread_->start();
}

void SampleWriter::post(std::unique_ptr<SampleWriterJob> job)
{
    ring_.post(job.release());
    semaphore_.release();
}

std::unique_ptr<SampleWriterJob> SampleWriter::tryPost(std::unique_ptr<SampleWriterJob> job) noexcept
{
    if (!ring_.tryPost(job.get()))
        return job;
    // The thread may already have run and deleted the job; this only drops the pointer.
    job.release();
    semaphore_.release();
    return nullptr;
}

void SampleWriter::stop()
{
    // The exchange lets one caller through, so a second marker never enters the ring.
    if (stopSent_.exchange(true))
        return;
    ring_.post(stopMarker());
    semaphore_.release();
}

void SampleWriter::join()
{
    thread_->join();
}

void SampleWriter::run(void* context)
{
    auto* self = static_cast<SampleWriter*>(context);
    for (;;) {
        self->semaphore_.acquire();
        // Every release follows a post, so an item is there or about to be stored.
        SampleWriterJob* job = nullptr;
        while (!(job = self->ring_.take()))
            std::this_thread::yield();
        if (job == stopMarker())
            break;
        std::unique_ptr<SampleWriterJob>(job)->run();
    }
    self->ended_ = true;
}

} // namespace engine
