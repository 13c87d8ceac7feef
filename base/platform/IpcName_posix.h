#pragma once

#include "base/core/String.h"

#include <cerrno>
#include <climits>
#include <string>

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

} // namespace base::platform
