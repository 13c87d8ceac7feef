#pragma once

namespace base::core {

// Offers huge pages to the C library's heap that the calling thread allocates from, so that fresh
// heap memory is faulted in 2 MiB at a time instead of 4 KiB: worth it ahead of building a large
// object graph, since a small page's first touch costs 20 to 30 µs on a virtual machine (a read of
// the 8 MB document touches some 100 MB). The heap's unused end is made accessible at once
// (reserved address space, no memory until touched) so that its growth stays within one mapping
// that huge pages can fill. True when the heap took the offer; false for a heap this thread offered
// before, and where the heap is not one it knows: the process's main heap, the sanitizers'
// allocators, another C library, a 32-bit process. Memory use is unchanged but for rounding each
// heap's touched end up to 2 MiB. Not on a real-time thread (system calls, a read of /proc).
bool offerHugePagesToThreadHeap() noexcept;

// Keeps blocks of up to 32 MiB in the heaps, process-wide, where the C library would otherwise map
// each block of 128 KiB and more from the system on its own (its pages faulted in small, and again
// for the next block, as a byte array that grows meets). For a program whose threads offer their
// heaps huge pages; once, at its start, before its threads. Freed blocks stay in the heap for the
// next ones instead of going back to the system at once.
void keepLargeBlocksInHeaps() noexcept;

} // namespace base::core
