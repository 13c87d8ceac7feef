/*
 * Constructs a Thread without starting it, joins it on destruction, and sets up the calling
 * thread's name and priority.
 */
#include "base/core/Thread.h"

#include <utility>

namespace base::core {

Thread::Thread() : Thread("Unnamed thread", normalPriorityLevel) {}

Thread::Thread(std::string name, std::int32_t priorityLevel)
    : name_(std::move(name)), priorityLevel_(priorityLevel)
{
}

Thread::~Thread()
{
    join();
}

void Thread::prepareThread()
{
    setDebuggerThreadName(name_);
    applyThreadPriority(priorityLevel_);
}

} // namespace base::core
