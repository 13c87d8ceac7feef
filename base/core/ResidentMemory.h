#pragma once

#include <cstddef>

namespace base::core {

// Memory taken straight from the system with every page resident on return, for buffers that a
// real-time thread must never fault in: zeroed, aligned to a huge page (2 MiB), on huge pages where
// the system offers them, and filled by the kernel in one call where it can (page by page, the
// first touch of 16 MiB is 4,096 faults). Null when the system refuses; any thread.
void* allocateResidentMemory(std::size_t bytes) noexcept;
// Gives back memory of allocateResidentMemory with the same size; null does nothing.
void releaseResidentMemory(void* memory, std::size_t bytes) noexcept;

} // namespace base::core
