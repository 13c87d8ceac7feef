#pragma once

#include <cstdint>

// What the worker pool asks of the system beyond plain threads.
namespace base::platform {

// Binds the calling thread to the index-th processor of those it may run on; nothing when there
// are not that many or the system refuses.
void preferProcessor(std::int32_t index) noexcept;

// Sets flush-to-zero, denormals-are-zero, all exception masks and round-to-nearest in the calling
// thread's vector control register (MXCSR); returns the register's former value.
std::uint32_t enterWorkerFloatingPointMode() noexcept;
void restoreFloatingPointMode(std::uint32_t saved) noexcept;

// One step of a wait for another thread's imminent store: a processor pause at first, a short
// sleep after many rounds, so that a preempted writer of lower priority on the same processor gets
// to run. round counts from 0.
void pauseWhileWaiting(std::uint32_t round) noexcept;

} // namespace base::platform
