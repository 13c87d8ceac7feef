#pragma once

#include <atomic>

namespace engine {

// Marks what a thread runs for an audio slice: the devices' callbacks, the workers' slice tasks,
// the offline render's slices. Scopes nest. A program that watches its slice threads installs a
// watch whose hooks run as a thread enters and leaves a scope (kavel-engine's test and sanitizer
// builds arm an allocation trap with it); without one, a scope costs a load.
//
// A Suspension lifts the watch for work that runs inside a slice by design and may block: the media
// jobs that run on the caller while the media queue is stopped (offline work), never while a device
// plays.
class SliceScope
{
public:
    struct Watch
    {
        void (*enter)() noexcept;
        void (*leave)() noexcept;
        void (*suspend)() noexcept;
        void (*resume)() noexcept;
    };

    class Suspension
    {
    public:
        Suspension() noexcept : watch_(installedWatch())
        {
            if (watch_)
                watch_->suspend();
        }
        ~Suspension()
        {
            if (watch_)
                watch_->resume();
        }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;

    private:
        const Watch* watch_;
    };

    SliceScope() noexcept : watch_(installedWatch())
    {
        if (watch_)
            watch_->enter();
    }
    ~SliceScope()
    {
        if (watch_)
            watch_->leave();
    }
    SliceScope(const SliceScope&) = delete;
    SliceScope& operator=(const SliceScope&) = delete;

    // The process's one watch (null: none): a diagnostic of the whole program, installed by its
    // entry before any engine runs a slice and kept until the process ends.
    static void installWatch(const Watch* watch) noexcept
    {
        installed().store(watch, std::memory_order_release);
    }

private:
    static std::atomic<const Watch*>& installed() noexcept
    {
        static constinit std::atomic<const Watch*> watch{nullptr};
        return watch;
    }
    static const Watch* installedWatch() noexcept { return installed().load(std::memory_order_acquire); }

    const Watch* watch_;
};

} // namespace engine
