#include "base/core/ThreadHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

namespace base::core {

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool glibcHeaps = sizeof(void*) == 8;
#else
constexpr bool glibcHeaps = false;
#endif

// glibc's heaps of its thread arenas on 64-bit: 64 MiB each (twice the largest mmap threshold),
// aligned to their size, readable and writable as far as the heap has grown, inaccessible beyond.
constexpr std::uintptr_t heapBytes = std::uintptr_t{64} << 20;

// Whether [start, start + heapBytes) is exactly a run of anonymous private mappings, writable then
// inaccessible: the shape of a heap, which the main heap ("[heap]") and file mappings never have.
bool isThreadHeap(std::uintptr_t start)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return false;
    const std::uintptr_t end = start + heapBytes;
    std::uintptr_t covered = start;
    bool inaccessibleSeen = false;
    bool shaped = true;
    char line[512];
    while (shaped && covered < end && std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0, inode = 0;
        char permissions[5] = {};
        int nameAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %lu %n", &from, &to, permissions, &inode, &nameAt) < 4)
            continue;
        if (to <= covered || from >= end)
            continue;
        const bool anonymous = inode == 0 && (line[nameAt] == '\n' || line[nameAt] == '\0');
        const bool writable = std::strcmp(permissions, "rw-p") == 0;
        const bool inaccessible = std::strcmp(permissions, "---p") == 0;
        shaped = from == covered && to <= end && anonymous && (writable ? !inaccessibleSeen : inaccessible) &&
                 (from != start || writable);
        inaccessibleSeen = inaccessibleSeen || inaccessible;
        covered = to;
    }
    std::fclose(maps);
    return shaped && covered == end;
}

} // namespace

bool offerHugePagesToThreadHeap() noexcept
{
    if constexpr (!glibcHeaps) {
        return false;
    } else {
        // A page's worth mostly comes from the top of the thread's arena, in its newest heap, and
        // goes back into it: more than the per-thread caches keep (which would hand back the last
        // probe, wherever it lay), less than the C library maps alone. One that a free block of an
        // older heap serves hides a newer heap until a later call.
        void* const probe = std::malloc(4096);
        if (!probe)
            return false;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(probe) & ~(heapBytes - 1);
        std::free(probe);
        // The heap looked at last, whatever the answer: a call costs a read of /proc only when the
        // thread's allocations have moved on to another heap.
        thread_local std::uintptr_t lookedAt = 0;
        if (start == lookedAt)
            return false;
        lookedAt = start;
        if (!isThreadHeap(start))
            return false;
        auto* const heap = reinterpret_cast<void*>(start);
        if (madvise(heap, heapBytes, MADV_HUGEPAGE) != 0)
            return false;
        // The heap grows page by page, so its writable end almost never spans a whole huge page;
        // glibc only ever makes its heap's pages accessible, so making all of it so ahead is safe.
        mprotect(heap, heapBytes, PROT_READ | PROT_WRITE);
        return true;
    }
}

void keepLargeBlocksInHeaps() noexcept
{
    if constexpr (glibcHeaps)
        mallopt(M_MMAP_THRESHOLD, 32 << 20); // the most glibc allows on 64-bit: half a heap
}

} // namespace base::core
