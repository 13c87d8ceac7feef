#include "base/core/GenericThread.h"

#include <utility>

namespace base::core {

GenericThread::GenericThread(std::string name, std::int32_t priorityLevel, Callback callback, void* context)
    : Thread(std::move(name), priorityLevel), callback_(callback), context_(context)
{
}

GenericThread::~GenericThread()
{
    // Joined here, not only in ~Thread: the body may still be running while this part goes.
    join();
}

void GenericThread::run()
{
    callback_(context_);
}

} // namespace base::core
