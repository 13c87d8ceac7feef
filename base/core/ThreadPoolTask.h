#pragma once

namespace base::core {

class ThreadPoolWorkerThread;

// A unit of work for the worker pool. A task handed to the pool belongs to it: the worker that
// runs an ordinary task deletes it right after run returns, and ThreadPool::runOnAllWorkers deletes
// its broadcast task once every worker has run it. run must not throw: an exception that escapes
// it ends the process with its message.
class ThreadPoolTask
{
public:
    ThreadPoolTask() = default;
    ThreadPoolTask(const ThreadPoolTask&) = delete;
    ThreadPoolTask& operator=(const ThreadPoolTask&) = delete;
    virtual ~ThreadPoolTask() = default;

    // On the worker given (never null when the pool runs it).
    virtual void run(ThreadPoolWorkerThread* worker) = 0;
};

} // namespace base::core
