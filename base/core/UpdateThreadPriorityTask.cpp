/*
 * Applies the pool's priority level as it stands when the task runs; without a worker nothing
 * happens.
 */
#include "base/core/UpdateThreadPriorityTask.h"

#include "base/core/ThreadPool.h"

namespace base::core {

void UpdateThreadPriorityTask::run(ThreadPoolWorkerThread* worker)
{
    if (worker)
        applyThreadPriority(worker->pool().priorityLevel());
}

} // namespace base::core
