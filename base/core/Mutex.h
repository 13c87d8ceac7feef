#pragma once

#include "base/core/AbstractMutex.h"

#include <mutex>

namespace base::core {

// The plain lock of the library. Like the critical section it stands for, it counts its owner's
// entries, so the owner may lock it again; isRecursive still answers false, which is the only
// difference from RecursiveMutex. Any thread.
class Mutex final : public AbstractMutex
{
public:
    Mutex() = default;
    ~Mutex() = default;

    void lock() override { mutex_.lock(); }
    bool tryLock() override { return mutex_.try_lock(); }
    void unlock() override { mutex_.unlock(); }
    bool isRecursive() const override { return false; }

private:
    std::recursive_mutex mutex_;
};

} // namespace base::core
