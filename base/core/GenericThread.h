#pragma once

#include "base/core/Thread.h"

namespace base::core {

// A thread whose body is a plain callback with one untyped context pointer. The callback decides
// when to return; the owner makes it do so before destroying the thread (the destructor joins).
class GenericThread : public Thread
{
public:
    using Callback = void (*)(void* context);

    GenericThread(std::string name, std::int32_t priorityLevel, Callback callback, void* context);
    ~GenericThread() override;

    void run() override;

private:
    Callback callback_;
    void* context_;
};

} // namespace base::core
