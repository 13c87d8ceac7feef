#pragma once

#include "base/core/String.h"

namespace base::core {

// A named lock that one process of the machine holds at a time, for a program that keeps a single
// instance. It is taken when the object is made and held until the object goes or the process
// ends, however it ends. One thread.
class GlobalMutex
{
public:
    enum class State {
        Owned,         // this process holds it
        HeldElsewhere, // another process holds it
        Unavailable,   // the lock could not be made or asked (no one holds it for us)
    };

    // The name may carry the "Global\" prefix of the machine-wide namespace; it is the same lock
    // without it.
    explicit GlobalMutex(const String& name);
    ~GlobalMutex();
    GlobalMutex(const GlobalMutex&) = delete;
    GlobalMutex& operator=(const GlobalMutex&) = delete;

    State state() const noexcept { return state_; }

    // The file that carries the lock: "$TMPDIR/" (else "/tmp/") + the name without "Global\",
    // every "/" and "\" turned into "_", + ".lock".
    static String lockFile(const String& name);

private:
    int handle_ = -1;
    State state_ = State::Unavailable;
};

} // namespace base::core
