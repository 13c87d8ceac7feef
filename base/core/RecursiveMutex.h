#pragma once

#include "base/core/AbstractMutex.h"

#include <mutex>

namespace base::core {

// A lock that its owner may take again; every lock needs its own unlock. Any thread.
class RecursiveMutex final : public AbstractMutex
{
public:
    RecursiveMutex() = default;
    ~RecursiveMutex() = default;

    void lock() override { mutex_.lock(); }
    bool tryLock() override { return mutex_.try_lock(); }
    void unlock() override { mutex_.unlock(); }
    bool isRecursive() const override { return true; }

private:
    std::recursive_mutex mutex_;
};

} // namespace base::core
