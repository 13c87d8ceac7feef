#pragma once

#include "base/core/ThreadPoolTask.h"

namespace base::core {

// Broadcast after ThreadPool::setPriorityLevel: applies the pool's level to each worker.
class UpdateThreadPriorityTask final : public ThreadPoolTask
{
public:
    void run(ThreadPoolWorkerThread* worker) override;
};

} // namespace base::core
