#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

// The MIDI real-time requests that a transport hands to the MIDI sender: start (byte 250), stop
// (252) and one clock (248) per count. The transport sets them on the audio thread; the sender
// takes them on its own thread and sends the bytes to every open output whose clock flag is set.
// One writer and one reader; every field is an atomic, so neither side ever waits.
class MidiRealtimeRequests
{
public:
    // Transport side (audio thread).
    void requestStart() noexcept { start_.store(true, std::memory_order_release); }
    void requestStop() noexcept { stop_.store(true, std::memory_order_release); }
    void addClock() noexcept { clocks_.fetch_add(1, std::memory_order_acq_rel); }

    // Sender side. Each take clears what it reports.
    bool takeStart() noexcept { return start_.exchange(false, std::memory_order_acq_rel); }
    bool takeStop() noexcept { return stop_.exchange(false, std::memory_order_acq_rel); }
    // One clock when the count is above 0: decrements it and answers true.
    bool takeClock() noexcept
    {
        std::int32_t count = clocks_.load(std::memory_order_acquire);
        while (count > 0) {
            if (clocks_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }
    std::int32_t pendingClocks() const noexcept { return clocks_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> start_{false};
    std::atomic<bool> stop_{false};
    std::atomic<std::int32_t> clocks_{0};
};

} // namespace engine
