#include "base/core/ResidentMemory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it
#endif

namespace base::core {

namespace {
constexpr std::size_t hugePageBytes = std::size_t{2} << 20;
} // namespace

void* allocateResidentMemory(std::size_t bytes) noexcept
{
    if (bytes == 0)
        return nullptr;
    // Whole pages, mapped with a huge page to spare, then trimmed to the aligned part.
    const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t wholeBytes = (bytes + pageBytes - 1) / pageBytes * pageBytes;
    const std::size_t mappedBytes = wholeBytes + hugePageBytes;
    void* const mapped =
        mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* const start = static_cast<char*>(mapped);
    const std::size_t head =
        (hugePageBytes - reinterpret_cast<std::uintptr_t>(start) % hugePageBytes) % hugePageBytes;
    char* const aligned = start + head;
    if (head != 0)
        munmap(start, head);
    munmap(aligned + wholeBytes, mappedBytes - head - wholeBytes);
    // Both are advice: without huge pages the pages are small. The writes then find every page
    // the kernel populated present (no fault); where it could not (an older kernel, or an emulator
    // that takes the advice and ignores it), they fault each page in.
    madvise(aligned, wholeBytes, MADV_HUGEPAGE);
    madvise(aligned, wholeBytes, MADV_POPULATE_WRITE);
    volatile char* const pages = aligned;
    for (std::size_t offset = 0; offset < wholeBytes; offset += pageBytes)
        pages[offset] = 0;
    return aligned;
}

void releaseResidentMemory(void* memory, std::size_t bytes) noexcept
{
    if (memory)
        munmap(memory, bytes);
}

} // namespace base::core
