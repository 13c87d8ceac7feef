/*
 * Wraps the pool's worker loop in per-thread setup, done on the worker's own thread because worker
 * index, processor binding and floating-point mode apply to the calling thread.
 */
#include "base/core/ThreadPoolWorkerThread.h"

#include "base/core/ThreadPool.h"
#include "base/platform/ThreadControl.h"

#include <utility>

namespace base::core {

ThreadPoolWorkerThread::ThreadPoolWorkerThread(ThreadPool& pool, std::string name, std::int32_t priorityLevel,
                                               std::int32_t index)
    : Thread(std::move(name), priorityLevel), pool_(pool), index_(index)
{
}

ThreadPoolWorkerThread::~ThreadPoolWorkerThread()
{
    stopRunning();
    // Must finish before the members go, since run reads pool_ and index_ on the worker's thread.
    join();
}

void ThreadPoolWorkerThread::run()
{
    ThreadPool::setCurrentWorker(&pool_, index_);
    platform::preferProcessor(index_);
    const std::uint32_t savedMode = platform::enterWorkerFloatingPointMode();
    pool_.workerLoop(this);
    platform::restoreFloatingPointMode(savedMode);
}

} // namespace base::core
