#pragma once

#include "engine/core/media/MediaJob.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

// The bounded lock-free ring of posted media jobs: any number of posters (model and audio
// threads), any number of takers (the queue thread). Each slot carries a sequence number, so that a
// poster sees a full ring instead of overwriting a slot that was not taken yet, and a taker never
// takes a slot whose poster has claimed it but not yet stored into it.
//
// A slot's sequence is its index + k * capacity while free for the k-th round of posters and one
// more while it holds a job; claiming a slot is a compare-and-swap on the shared index, and the
// release store of the sequence publishes the pointer to the acquiring load on the other side.
class MediaJobRing
{
public:
    static constexpr std::uint32_t capacity = 16384;
    static_assert((capacity & (capacity - 1)) == 0, "the index wraps by masking");

    MediaJobRing() : slots_(new Slot[capacity])
    {
        for (std::uint32_t i = 0; i < capacity; ++i)
            slots_[i].sequence.store(i, std::memory_order_relaxed);
    }
    MediaJobRing(const MediaJobRing&) = delete;
    MediaJobRing& operator=(const MediaJobRing&) = delete;

    // False when the ring is full; the job stays with the caller. Never blocks, allocates nothing.
    bool tryPush(MediaJob* job) noexcept
    {
        std::uint32_t position = writeIndex_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[position & (capacity - 1)];
            const std::uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
            const auto lag = std::int32_t(sequence - position);
            if (lag == 0) {
                if (writeIndex_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    slot.job = job;
                    slot.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false; // the slot still holds the job of the previous round
            } else {
                position = writeIndex_.load(std::memory_order_relaxed);
            }
        }
    }

    // How many jobs were ever claimed (modulo 2^32): a pass takes the jobs before this mark only, so
    // that a job posting its successor (a poll) runs once per pass.
    std::uint32_t postedMark() const noexcept { return writeIndex_.load(std::memory_order_relaxed); }

    // The oldest job, or null when the ring is empty or that job was posted at or after the mark.
    MediaJob* tryPop(std::uint32_t mark) noexcept
    {
        std::uint32_t position = readIndex_.load(std::memory_order_relaxed);
        for (;;) {
            if (position == mark)
                return nullptr;
            Slot& slot = slots_[position & (capacity - 1)];
            const std::uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
            const auto lag = std::int32_t(sequence - (position + 1));
            if (lag == 0) {
                if (readIndex_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    MediaJob* job = slot.job;
                    slot.sequence.store(position + capacity, std::memory_order_release);
                    return job;
                }
            } else if (lag < 0) {
                return nullptr; // empty, or its poster has not stored yet: found at the next pass
            } else {
                position = readIndex_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct alignas(16) Slot
    {
        std::atomic<std::uint32_t> sequence{0};
        MediaJob* job = nullptr;
    };

    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::uint32_t> writeIndex_{0};
    alignas(64) std::atomic<std::uint32_t> readIndex_{0};
};

} // namespace engine
