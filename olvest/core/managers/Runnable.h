#pragma once

namespace olvest::core {

// A unit of work handed to another thread. Not counted: whoever holds it owns it; an event-driven
// thread deletes every runnable posted to it right after running it.
class Runnable
{
public:
    Runnable() = default;
    Runnable(const Runnable&) = delete;
    Runnable& operator=(const Runnable&) = delete;
    virtual ~Runnable() = default;

    virtual void run() = 0;
};

} // namespace olvest::core
