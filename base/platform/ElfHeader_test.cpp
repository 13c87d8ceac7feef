#include "base/core/ElfHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace base::core {
namespace {

TEST(ElfHeader, ReadsTheRunningProgramsOwnClassAndMachine)
{
    const std::optional<ElfHeader> header = ElfHeader::read("/proc/self/exe");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->wordBits, static_cast<std::int32_t>(sizeof(void*) * 8));
    EXPECT_EQ(header->machine, ElfHeader::runningMachine());
}

TEST(ElfHeader, MissingFilesAndFoldersHaveNoHeader)
{
    EXPECT_FALSE(ElfHeader::read("/nonexistent/tenvol-no-such-file.so"));
    EXPECT_FALSE(ElfHeader::read("/tmp"));
}

std::vector<std::uint8_t> header(std::uint8_t wordClass, std::uint8_t byteOrder, std::uint8_t m0,
                                 std::uint8_t m1)
{
    std::vector<std::uint8_t> bytes(20, 0);
    bytes[0] = 0x7f;
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = wordClass;
    bytes[5] = byteOrder;
    bytes[18] = m0;
    bytes[19] = m1;
    return bytes;
}

TEST(ElfHeader, ParsesClassAndMachineInTheFilesByteOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int32_t> wordBits;
        std::uint16_t machine;
    };
    std::vector<std::uint8_t> shortHeader = header(2, 1, 62, 0);
    shortHeader.pop_back();
    std::vector<std::uint8_t> text(40, 'a');
    const Case cases[] = {
        {"x86-64", header(2, 1, 62, 0), 64, 62},
        {"i386", header(1, 1, 3, 0), 32, 3},
        {"big-endian machine", header(2, 2, 0, 21), 64, 21},
        {"unknown class", header(3, 1, 62, 0), std::nullopt, 0},
        {"unknown byte order", header(2, 0, 62, 0), std::nullopt, 0},
        {"one byte short", shortHeader, std::nullopt, 0},
        {"text", text, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ElfHeader> parsed = ElfHeader::parse(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(parsed.has_value(), c.wordBits.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->wordBits, *c.wordBits) << c.name;
            EXPECT_EQ(parsed->machine, c.machine) << c.name;
        }
    }
}

} // namespace
} // namespace base::core
