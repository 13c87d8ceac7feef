/*
 * Puts the program's operator new and delete on top of malloc and free and checks per-thread
 * counters on the way. A new passes through allocate and noteAllocation, a delete through release.
 * Two checks share one allowance count: live AllocationTrap objects make requests add to running
 * totals, while an armed slice makes a new or a non-null delete end the process. A trap object
 * stores the totals seen at construction and subtracts them later, so it must be read and
 * destroyed on the thread that made it.
 */
#include "engine/core/testsupport/AllocationTrap.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#else
#include <execinfo.h>
#endif

namespace engine::testsupport {

namespace {

// Per-thread state of the hook. Plain integers: no dynamic initialisation, so operator new may
// read them at any time, also before main.
thread_local std::int32_t activeTraps = 0;
// A depth, so allowances nest; both checks are off while it is not zero.
thread_local std::int32_t allowances = 0;
// Never reset: the totals run on across traps and each trap reads a difference. With one request
// before an inner trap and one inside it, the inner reports 2 - 1 = 1 and the outer 2 - 0 = 2.
thread_local std::int64_t counted = 0;
thread_local std::int64_t countedBytes = 0;
thread_local std::size_t lastSize = 0;
thread_local std::int32_t sliceDepth = 0;

bool sliceTrapTrips() noexcept
{
    return sliceDepth > 0 && allowances == 0;
}

void noteAllocation(std::size_t size) noexcept
{
    if (sliceTrapTrips())
        sliceFault("operator new", size);
    if (activeTraps > 0 && allowances == 0) {
        ++counted;
        countedBytes += static_cast<std::int64_t>(size);
        lastSize = size;
    }
}

void* allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    noteAllocation(size);
    // malloc(0) may return null, which would pass for exhausted memory below, while operator new
    // must give a non-null block.
    if (size == 0)
        size = 1;
    for (;;) {
        // An alignment of 0 marks the plain forms and takes the malloc branch. aligned_alloc wants
        // a multiple of the alignment, so 100 bytes at 64 become 163 / 64 = 2 units, or 128 bytes.
        void* block = alignment <= alignof(std::max_align_t)
                          ? std::malloc(size)
                          : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        if (block)
            return block;
        // The handler may free memory, replace itself or throw; if it returns, the allocation is
        // tried again. With no handler set, the request fails.
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (nothrow)
                return nullptr;
            throw std::bad_alloc();
        }
        handler();
    }
}

void* allocateNothrow(std::size_t size, std::size_t alignment) noexcept
{
    // A new handler may throw even during a nothrow request, whose caller expects null instead.
    try {
        return allocate(size, alignment, true);
    } catch (...) {
        return nullptr;
    }
}

void release(void* block) noexcept
{
    if (block && sliceTrapTrips())
        sliceFault("operator delete", 0);
    std::free(block);
}

} // namespace

void armSliceTrap() noexcept
{
    ++sliceDepth;
}

void disarmSliceTrap() noexcept
{
    // An unmatched disarm is ignored; a depth of -1 would swallow the next arm.
    if (sliceDepth > 0)
        --sliceDepth;
}

bool isSliceTrapArmed() noexcept
{
    return sliceTrapTrips();
}

void sliceFault(const char* what, std::size_t bytes) noexcept
{
    // Off for good on this thread: the report below may allocate.
    sliceDepth = 0;
    ++allowances;
    // Zero means there is no size to print: a delete, a lock, or a new of zero bytes.
    if (bytes > 0)
        std::fprintf(stderr, "Real-time fault on a slice thread: %s of %zu bytes\n", what, bytes);
    else
        std::fprintf(stderr, "Real-time fault on a slice thread: %s\n", what);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
#endif
    std::fflush(stderr);
    std::_Exit(sliceFaultExitCode);
}

AllocationTrap::AllocationTrap() noexcept : allocationsAtStart_(counted), bytesAtStart_(countedBytes)
{
    report_[0] = '\0';
    ++activeTraps;
}

AllocationTrap::~AllocationTrap()
{
    --activeTraps;
}

std::int64_t AllocationTrap::allocations() const noexcept
{
    return counted - allocationsAtStart_;
}

std::int64_t AllocationTrap::bytes() const noexcept
{
    return countedBytes - bytesAtStart_;
}

const char* AllocationTrap::report() const noexcept
{
    // Formatted into the trap's own buffer, so the next call overwrites the text and the pointer
    // lives no longer than the trap. lastSize belongs to the whole thread and may date from an
    // earlier trap, hence the zero when this one counted nothing.
    std::snprintf(report_, sizeof report_, "%lld allocations, %lld bytes, the last of %zu bytes",
                  static_cast<long long>(allocations()), static_cast<long long>(bytes()),
                  allocations() > 0 ? lastSize : std::size_t{0});
    return report_;
}

void beginAllowance() noexcept
{
    ++allowances;
}

void endAllowance() noexcept
{
    // Needs an earlier beginAllowance on the same thread: below zero both checks would be off,
    // just as they are above it.
    --allowances;
}

AllowAllocation::AllowAllocation() noexcept
{
    beginAllowance();
}

AllowAllocation::~AllowAllocation()
{
    endAllowance();
}

} // namespace engine::testsupport

// The replaced global allocation functions. Every form goes through malloc (aligned_alloc above the
// default alignment) and free, so that a block may be released through any delete form.
using engine::testsupport::allocate;
using engine::testsupport::allocateNothrow;

void* operator new(std::size_t size)
{
    return allocate(size, 0, false);
}

void* operator new[](std::size_t size)
{
    return allocate(size, 0, false);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateNothrow(size, 0);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateNothrow(size, 0);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment), false);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment), false);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateNothrow(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateNothrow(size, static_cast<std::size_t>(alignment));
}

// free takes blocks from malloc and aligned_alloc alike, so the delete forms can drop the size and
// alignment they are given.
void operator delete(void* block) noexcept
{
    engine::testsupport::release(block);
}

void operator delete[](void* block) noexcept
{
    engine::testsupport::release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    engine::testsupport::release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    engine::testsupport::release(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    engine::testsupport::release(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    engine::testsupport::release(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    engine::testsupport::release(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    engine::testsupport::release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    engine::testsupport::release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    engine::testsupport::release(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    engine::testsupport::release(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    engine::testsupport::release(block);
}
