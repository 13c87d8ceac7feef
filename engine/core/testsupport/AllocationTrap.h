#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::testsupport {

// Catches heap allocations on the audio path in tests. While an AllocationTrap lives, every call of
// the global operator new (all its forms: arrays, aligned, nothrow) on the constructing thread is
// counted; other threads are not watched. Linking this library replaces the global operator new
// and delete of the program with versions that go through malloc and free, so the sanitizers still
// see every block.
//
// Traps nest: an inner trap counts only what happens during its own lifetime, and an allocation
// inside both counts in both. An AllowAllocation lets setup code inside a trap allocate without
// being counted.
//
// Typical use:
//     AllocationTrap trap;
//     runSlices(graph, 100);
//     EXPECT_EQ(trap.allocations(), 0) << trap.report();
class AllocationTrap
{
public:
    AllocationTrap() noexcept;
    ~AllocationTrap();
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    // Allocations on this thread since construction, outside AllowAllocation scopes.
    std::int64_t allocations() const noexcept;
    // Bytes requested by those allocations.
    std::int64_t bytes() const noexcept;
    // For a failure message: "2 allocations, 96 bytes, the last of 64 bytes".
    const char* report() const noexcept;

private:
    std::int64_t allocationsAtStart_;
    std::int64_t bytesAtStart_;
    mutable char report_[96];
};

// Lets the current thread allocate without counting while it lives (setup inside a trap).
class AllowAllocation
{
public:
    AllowAllocation() noexcept;
    ~AllowAllocation();
    AllowAllocation(const AllowAllocation&) = delete;
    AllowAllocation& operator=(const AllowAllocation&) = delete;
};

// The fatal trap of a running program's slice threads (SliceTrap arms it through the engine's
// slice scopes): while a thread is inside at least one armed scope, and outside AllowAllocation
// scopes, a call of the global operator new or delete prints one line naming it and the stack, and
// ends the process with exit code sliceFaultExitCode. Other threads are not watched.
constexpr int sliceFaultExitCode = 70;
void armSliceTrap() noexcept;
void disarmSliceTrap() noexcept;
bool isSliceTrapArmed() noexcept;
// What AllowAllocation does, in steps: lifts both traps on this thread until the matching end.
void beginAllowance() noexcept;
void endAllowance() noexcept;
// What a trip does; also for the program's other watched calls (a blocking lock).
[[noreturn]] void sliceFault(const char* what, std::size_t bytes) noexcept;

} // namespace engine::testsupport
