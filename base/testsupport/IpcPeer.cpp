// The second process of the base library's process, semaphore and shared-memory tests. The tests
// start it through runProcess; its exit code tells them what it saw.
//   IpcPeer semaphore NAME-A NAME-B     releases A, waits for B, releases A again
//   IpcPeer shared-memory NAME SIZE     checks the creator's pattern, then writes its own
//   IpcPeer arguments FILE ARGS...      writes each argument and a 0 byte to FILE
#include "base/core/Semaphore.h"
#include "base/core/SharedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace base::core;

namespace {

enum ExitCode {
    ok = 0,
    usage = 1,
    timedOut = 2,
    wrongContent = 3,
    failed = 4,
};

int semaphorePeer(const char* nameA, const char* nameB)
{
    auto a = Semaphore::openNamedClient(nameA);
    auto b = Semaphore::openNamedClient(nameB);
    a->release();
    if (!b->tryAcquire(10000))
        return timedOut;
    a->release();
    return ok;
}

// The creator fills byte i with (i * 7) & 0xFF; the peer answers with the complement.
int sharedMemoryPeer(const char* name, const char* sizeText)
{
    const std::uint64_t size = std::strtoull(sizeText, nullptr, 10);
    SharedMemory memory(size);
    memory.open(name, size);
    auto* bytes = static_cast<std::uint8_t*>(memory.getView());
    for (std::uint64_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(i * 7))
            return wrongContent;
    }
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(~(i * 7));
    return ok;
}

int argumentsPeer(const char* file, int count, char** arguments)
{
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < count; ++i)
        out.write(arguments[i], static_cast<std::streamsize>(std::strlen(arguments[i]) + 1));
    return out ? ok : failed;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "semaphore") == 0)
            return semaphorePeer(argv[2], argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "shared-memory") == 0)
            return sharedMemoryPeer(argv[2], argv[3]);
        if (argc >= 3 && std::strcmp(argv[1], "arguments") == 0)
            return argumentsPeer(argv[2], argc - 3, argv + 3);
    } catch (...) {
        return failed;
    }
    return usage;
}
