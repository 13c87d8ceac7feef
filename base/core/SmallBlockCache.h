#pragma once

#include <cstddef>

namespace base::core {

// Heap blocks of up to smallBlockLimit bytes for objects made and released in great numbers (the
// framework's model objects, the records behind Strings). Each thread keeps released blocks on
// free lists by size (in steps of 16 bytes) and hands them out again before asking the global
// heap, up to smallBlockCacheBytes per thread; the rest, and every block released after the
// thread's lists are gone, goes back to the global heap. A block may be released on any thread,
// whichever made it, and is aligned as ::operator new aligns. Larger sizes go to the global heap.
// Under AddressSanitizer every block comes from the global heap, so that it sees every use after
// release.
inline constexpr std::size_t smallBlockLimit = 1024;
inline constexpr std::size_t smallBlockCacheBytes = std::size_t{32} << 20;

void* allocateSmallBlock(std::size_t size);
// size is the size given to allocateSmallBlock.
void releaseSmallBlock(void* block, std::size_t size) noexcept;

} // namespace base::core
