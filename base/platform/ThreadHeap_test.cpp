#include "base/core/ThreadHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool heapsKnown = sizeof(void*) == 8;
#else
constexpr bool heapsKnown = false;
#endif

// The flags of the mapping that holds address ("VmFlags: rd wr ... hg ..." in /proc/self/smaps).
std::string mappingFlags(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inside = from <= at && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

TEST(ThreadHeap, AThreadsHeapTakesTheOfferOnceAndServesAsBefore)
{
    std::thread([] {
        EXPECT_EQ(offerHugePagesToThreadHeap(), heapsKnown);
        EXPECT_FALSE(offerHugePagesToThreadHeap()); // the same heap again
        auto first = std::make_unique<char[]>(64);
        if (heapsKnown) {
            const std::string flags = mappingFlags(first.get());
            EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        }

        // Past the end of the first heap (64 MiB) into the next, every block intact, and that next
        // heap takes the offer as the first did.
        std::vector<std::unique_ptr<std::uint32_t[]>> blocks;
        constexpr std::size_t words = 1024;
        for (std::uint32_t i = 0; i < 24 * 1024; ++i) {
            blocks.emplace_back(new std::uint32_t[words]);
            blocks.back()[0] = i;
            blocks.back()[words - 1] = ~i;
        }
        EXPECT_EQ(offerHugePagesToThreadHeap(), heapsKnown);
        std::size_t damaged = 0;
        for (std::uint32_t i = 0; i < blocks.size(); ++i)
            damaged += blocks[i][0] != i || blocks[i][words - 1] != ~i;
        EXPECT_EQ(damaged, 0u);
    }).join();
}

TEST(ThreadHeap, TheMainHeapIsLeftAlone)
{
    // The process's first thread allocates from the main heap, which grows by brk, not in heaps.
    EXPECT_FALSE(offerHugePagesToThreadHeap());
}

} // namespace
} // namespace base::core
