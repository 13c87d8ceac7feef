#pragma once

// Test support for the tests that run a process out of address space (RLIMIT_AS): what a process
// holds, and stacks of new threads larger than any that glibc keeps of ended threads for reuse, so
// that a limit close above what is held refuses a new thread for certain.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/types.h>

namespace base::testsupport {

// Bytes of address space (VmSize) that process pid holds (0: this process); 0 when unreadable.
inline std::uint64_t heldAddressSpace(pid_t pid = 0)
{
    std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Threads started from now on in this process ask for stacks of 64 MB.
inline void askLargeThreadStacks()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{64} << 20);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

} // namespace base::testsupport
