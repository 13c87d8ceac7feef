#pragma once

#include "base/core/AbstractMutex.h"

namespace base::core {

// Holds a lock for the length of a scope.
class MutexLock
{
public:
    explicit MutexLock(AbstractMutex* mutex) : mutex_(mutex) { mutex_->lock(); }
    explicit MutexLock(AbstractMutex& mutex) : MutexLock(&mutex) {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() { mutex_->unlock(); }

private:
    AbstractMutex* mutex_;
};

} // namespace base::core
