#pragma once

#include "base/core/String.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <unistd.h>

namespace base::platform {

// The system name of a named semaphore or shared-memory block: "/" and the caller's name in UTF-8
// with every "/" and "\" turned into "_". The system keeps the name, without its "/" and after a
// prefix of prefixLength characters ("sem." for semaphores), as one file in /dev/shm.
// Empty with errno set when it cannot be a system name: EINVAL for a name holding a 0 code point,
// ENAMETOOLONG for one that is too long (sem_open and shm_open report both as EINVAL, hiding the
// reason).
inline std::string ipcName(const base::core::String& name, std::size_t prefixLength)
{
    std::string text = name.toUtf8();
    if (text.find('\0') != std::string::npos) {
        errno = EINVAL;
        return {};
    }
    if (prefixLength + text.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return {};
    }
    for (char& c : text) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    return "/" + text;
}

// The process that a name says owns its object (see base::core::ownerTag): the decimal number
// after "pid" where "pid" starts the name or follows a character that is no letter or digit;
// the last such tag counts. 0 when the name tells no owner.
inline pid_t ownerOfName(const std::string& name) noexcept
{
    auto isAlphanumeric = [](char c) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    };
    pid_t owner = 0;
    for (std::size_t at = name.find("pid"); at != std::string::npos; at = name.find("pid", at + 1)) {
        if (at > 0 && isAlphanumeric(name[at - 1]))
            continue;
        std::size_t end = at + 3;
        long long value = 0;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9' && value <= INT_MAX)
            value = value * 10 + (name[end++] - '0');
        if (end > at + 3 && value > 0 && value <= INT_MAX)
            owner = static_cast<pid_t>(value);
    }
    return owner;
}

// True when the name tells its owner and that process no longer exists: whatever carries the
// name is left over from it, and its next creator may remove it.
inline bool ownerHasEnded(const std::string& name) noexcept
{
    const int savedError = errno;
    const pid_t owner = ownerOfName(name);
    const bool ended = owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH;
    errno = savedError;
    return ended;
}

} // namespace base::platform
