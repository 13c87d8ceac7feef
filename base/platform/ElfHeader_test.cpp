#include "base/core/ElfHeader.h"

#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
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

// A little-endian image of the given word size: the header, then `entries` program headers, each a
// loadable segment of the whole file, in `size` bytes.
std::vector<std::uint8_t> image(bool wide, std::uint16_t entries, std::size_t size)
{
    std::vector<std::uint8_t> bytes = header(wide ? 2 : 1, 1, wide ? 62 : 3, 0);
    const std::size_t headerSize = wide ? 64 : 52, entrySize = wide ? 56 : 32;
    bytes.resize(std::max(size, headerSize + entries * entrySize), 0);
    const auto put = [&](std::size_t at, std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    put(wide ? 32 : 28, headerSize, wide ? 8 : 4); // e_phoff
    put(wide ? 54 : 42, entrySize, 2);             // e_phentsize
    put(wide ? 56 : 44, entries, 2);               // e_phnum
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = headerSize + i * entrySize;
        put(at, 1, 4); // PT_LOAD
        put(at + (wide ? 32 : 16), bytes.size(), wide ? 8 : 4);
        put(at + (wide ? 40 : 20), bytes.size(), wide ? 8 : 4);
    }
    return bytes;
}

class ElfFiles : public ::testing::Test
{
protected:
    String write(const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return String::fromUtf8(path_.c_str());
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string path_ = "/tmp/tenvol-elf-test-" + std::to_string(getpid()) + ".so";
};

// Where this program's loadable data ends in its file (its word size's own headers): a cut
// before that must be refused, whereas its debug sections may fill more than its second half.
std::size_t loadableEnd(const std::vector<std::uint8_t>& image)
{
    ElfW(Ehdr) header;
    std::memcpy(&header, image.data(), sizeof header);
    std::size_t end = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

// The loader maps what the program headers name; a segment past the file's end would fault when
// touched. Sound images, this program's own included, have no fault.
TEST_F(ElfFiles, SegmentsAndTablesPastTheFilesEndAreFaults)
{
    EXPECT_EQ(ElfHeader::mappingFault("/proc/self/exe").toUtf8(), "");
    EXPECT_EQ(ElfHeader::mappingFault("/nonexistent/tenvol-no-such-file.so").toUtf8(), "");
    EXPECT_EQ(ElfHeader::mappingFault("/tmp").toUtf8(), "");

    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::vector<std::uint8_t> own((std::istreambuf_iterator<char>(self)),
                                        std::istreambuf_iterator<char>());
    ASSERT_GT(own.size(), 8192u);
    const std::string cut4096 = ElfHeader::mappingFault(write({own.begin(), own.begin() + 4096})).toUtf8();
    EXPECT_NE(cut4096.find(", past the end of the file (4096 bytes)"), std::string::npos) << cut4096;
    EXPECT_EQ(cut4096.rfind("its loadable segment ", 0), 0u) << cut4096;
    const std::size_t half = loadableEnd(own) / 2;
    ASSERT_GT(half, 4096u);
    EXPECT_NE(ElfHeader::mappingFault(write({own.begin(), own.begin() + std::ptrdiff_t(half)}))
                  .toUtf8()
                  .find("past the end of the file (" + std::to_string(half) + " bytes)"),
              std::string::npos);

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* fault;
    };
    std::vector<std::uint8_t> shortHeader = image(true, 0, 64);
    shortHeader.resize(40);
    std::vector<std::uint8_t> noHeaders = image(true, 0, 200);
    std::vector<std::uint8_t> wrongEntrySize = image(true, 1, 200);
    wrongEntrySize[54] = 40;
    std::vector<std::uint8_t> tablePast = image(true, 2, 0);
    tablePast.resize(150);
    std::vector<std::uint8_t> flipped = image(true, 2, 300);
    flipped[64 + 56 + 8 + 5] ^= 0xff; // the second segment's offset
    std::vector<std::uint8_t> moreInFile = image(false, 1, 200);
    moreInFile[52 + 20] = 10; // p_memsz
    std::vector<std::uint8_t> narrowPast = image(false, 1, 200);
    narrowPast[52 + 16] = 0xff; // p_filesz 255
    std::vector<std::uint8_t> dynamicPast = image(true, 2, 300);
    dynamicPast[64 + 56] = 2; // PT_DYNAMIC
    dynamicPast[64 + 56 + 8] = 0x40;
    const Case cases[] = {
        {"sound 64-bit", image(true, 3, 400), ""},
        {"sound 32-bit", image(false, 3, 400), ""},
        {"short header", shortHeader, "its ELF header ends at byte 64, past the end of the file (40 bytes)"},
        {"no program headers", noHeaders, "it has no program headers"},
        {"wrong entry size", wrongEntrySize, "its program headers are 40 bytes each, not 56"},
        {"table past the end", tablePast,
         "its program header table ends at byte 176, past the end of the file (150 bytes)"},
        {"flipped offset", flipped,
         "its loadable segment 1 ends at byte 280375465083180, past the end of the file (300 bytes)"},
        {"more in the file than in memory", moreInFile,
         "its loadable segment 0 holds more bytes in the file (200) than in memory (10)"},
        {"32-bit past the end", narrowPast,
         "its loadable segment 0 ends at byte 255, past the end of the file (200 bytes)"},
        {"dynamic past the end", dynamicPast,
         "its dynamic segment 1 ends at byte 364, past the end of the file (300 bytes)"},
        {"text", std::vector<std::uint8_t>(100, 'a'), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElfHeader::mappingFault(write(c.bytes)).toUtf8(), c.fault) << c.name;
}

} // namespace
} // namespace base::core
