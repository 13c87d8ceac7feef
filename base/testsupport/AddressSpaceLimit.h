#pragma once

// Test support for the tests that run a process out of address space (RLIMIT_AS): what a process
// holds, and stacks of new threads larger than any that glibc keeps of ended threads for reuse, so
// that a limit close above what is held refuses a new thread for certain.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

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

// Where process pid (0: this process) maps regions of exactly `bytes` without access (a
// reservation such as the engine's address-space reserve): their start addresses.
inline std::vector<std::uint64_t> inaccessibleRegionsOf(std::uint64_t bytes, pid_t pid = 0)
{
    std::vector<std::uint64_t> starts;
    std::ifstream maps("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || line.compare(space + 1, 3, "---") != 0)
            continue;
        const std::uint64_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        if (end - start == bytes)
            starts.push_back(start);
    }
    return starts;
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

// Limits this process's address space to what it holds and `margin` bytes more (the hard limit
// too when `hardToo`, else only the soft one, which can be lifted again); false when what is held
// cannot be read or the limit is refused.
inline bool limitAddressSpaceAboveHeld(std::uint64_t margin, bool hardToo)
{
    const std::uint64_t held = heldAddressSpace();
    const auto limit = static_cast<rlim_t>(held + margin);
    const rlimit value{limit, hardToo ? limit : RLIM_INFINITY};
    return held != 0 && setrlimit(RLIMIT_AS, &value) == 0;
}

} // namespace base::testsupport
