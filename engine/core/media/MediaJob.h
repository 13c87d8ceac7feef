#pragma once

#include <new>

namespace engine {

// Slow work on media data (reading, freeing, polling files), posted by the model and audio threads
// and run on the "Media Queue" thread, or on the poster when the queue is not running. A job is
// made on the heap by its poster and belongs to the queue from the post on; whoever runs it
// deletes it.
//
// Deleting a job calls its dispose: a job from the heap is destroyed and freed there, one of its
// poster's fixed set (ReferrerJob, posted from the audio thread) goes back to that set instead, so
// that every holder (the ring, a pass, a poster whose post was refused) lets any job go the same way.
class MediaJob
{
public:
    virtual ~MediaJob() = default;
    virtual void run() = 0;

    void operator delete(MediaJob* job, std::destroying_delete_t) noexcept { job->dispose(); }

protected:
    virtual void dispose() noexcept
    {
        void* whole = dynamic_cast<void*>(this);
        this->~MediaJob();
        ::operator delete(whole);
    }
};

// Calls a function with a pointer: frees what must go only after the jobs posted before it.
class DeleteAnythingJob final : public MediaJob
{
public:
    DeleteAnythingJob(void (*function)(void*), void* pointer) noexcept
        : function_(function), pointer_(pointer)
    {
    }
    void run() override { function_(pointer_); }

private:
    void (*function_)(void*);
    void* pointer_;
};

} // namespace engine
