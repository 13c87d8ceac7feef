/*
 * Allocates resident memory in several sizes and checks that it is aligned, present, zeroed and
 * writable, then releases it. Presence is asked of the kernel through mincore before the test
 * touches the memory, since touching a page would itself bring it in.
 */
#include "base/core/ResidentMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace base::core {
namespace {

// Pages of [memory, memory + bytes) that are not resident (mincore).
std::size_t pagesNotResident(void* memory, std::size_t bytes)
{
    const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, counting a partial last page: 4099 bytes with 4096-byte
    // pages need 2 entries.
    std::vector<unsigned char> resident((bytes + pageBytes - 1) / pageBytes);
    EXPECT_EQ(mincore(memory, bytes, resident.data()), 0);
    std::size_t missing = 0;
    for (unsigned char page : resident)
        missing += (page & 1) == 0;
    return missing;
}

TEST(ResidentMemory, EveryPageIsResidentZeroedAndAlignedToAHugePageWhateverTheSize)
{
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    // One byte, just over a small page, exactly one huge page, and a little more than one.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096} + 3, hugePage, hugePage + 4096}) {
        SCOPED_TRACE(bytes);
        auto* memory = static_cast<unsigned char*>(allocateResidentMemory(bytes));
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % hugePage, 0u);
        EXPECT_EQ(pagesNotResident(memory, bytes), 0u);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonZero += memory[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        memory[bytes - 1] = 1; // writable to the last byte
        releaseResidentMemory(memory, bytes);
    }
    EXPECT_EQ(allocateResidentMemory(0), nullptr);
    releaseResidentMemory(nullptr, 0);
}

} // namespace
} // namespace base::core
