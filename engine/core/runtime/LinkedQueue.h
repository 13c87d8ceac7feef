#pragma once

#include <atomic>

namespace engine {

// A queue of items that carry their own link (a member `T* queueNext`), between threads: it has
// no storage and no capacity, so a push never fails and an empty queue costs one pointer. Any
// number of producers push; one consumer pops, in the order of the pushes (each producer's items
// in its own order). Neither side allocates nor waits for the other: a push is a compare-and-swap
// onto a stack, and the consumer takes the whole stack at once and reverses it into its own list.
//
// An item belongs to the queue from its push to its pop and must not be pushed twice meanwhile.
// The queue deletes nothing: its owner drains it before it goes.
template <typename T> class LinkedQueue
{
public:
    LinkedQueue() = default;
    LinkedQueue(const LinkedQueue&) = delete;
    LinkedQueue& operator=(const LinkedQueue&) = delete;

    // Any thread.
    void push(T* item) noexcept
    {
        T* top = pushed_.load(std::memory_order_relaxed);
        do {
            item->queueNext = top;
            // Release: the consumer that takes the item sees what was written to it before.
        } while (
            !pushed_.compare_exchange_weak(top, item, std::memory_order_release, std::memory_order_relaxed));
    }

    // The consumer: the oldest item, or null when none is queued.
    T* pop() noexcept
    {
        if (!taken_) {
            T* stack = pushed_.exchange(nullptr, std::memory_order_acquire);
            while (stack) {
                T* below = stack->queueNext;
                stack->queueNext = taken_;
                taken_ = stack;
                stack = below;
            }
        }
        T* item = taken_;
        if (item) {
            taken_ = item->queueNext;
            item->queueNext = nullptr;
        }
        return item;
    }

private:
    std::atomic<T*> pushed_{nullptr}; // the newest push on top
    T* taken_ = nullptr;              // the consumer's: taken from the stack, oldest first
};

} // namespace engine
