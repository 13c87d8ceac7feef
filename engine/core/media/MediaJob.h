#pragma once

namespace engine {

// Slow work on media data (reading, freeing, polling files), posted by the model and audio threads
// and run on the "Media Queue" thread, or on the poster when the queue is not running. A job is
// made on the heap by its poster and belongs to the queue from the post on; whoever runs it
// deletes it.
class MediaJob
{
public:
    virtual ~MediaJob() = default;
    virtual void run() = 0;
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
