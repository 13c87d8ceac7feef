#pragma once

#include "base/core/ThreadPoolTask.h"

namespace base::core {

// Broadcast by a shrinking ThreadPool::setWorkerCount: does nothing, but wakes every worker so that
// those told to stop can leave.
class ShutDownThreadsSelectively final : public ThreadPoolTask
{
public:
    void run(ThreadPoolWorkerThread*) override {}
};

} // namespace base::core
