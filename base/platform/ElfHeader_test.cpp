/*
 * Checks how ElfHeader reads a file's class and machine, and which fault mappingFault names when
 * the program headers ask for something that cannot be mapped. Small images are built in memory:
 * header() gives the first 20 bytes, and image() extends them with program headers taken from
 * Program entries. ElfFiles writes an image to a temporary path, which then goes to mappingFault.
 * An empty message means no fault; the case tables compare the whole text, so wording, segment
 * numbers and figures are all part of what is tested. The running program's own binary serves as a
 * real image beside the made-up ones.
 */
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
    // The missing file fails in open, whereas the folder opens for reading and fails at the first
    // read, so parse gets a count of 0 and refuses it.
    EXPECT_FALSE(ElfHeader::read("/nonexistent/tenvol-no-such-file.so"));
    EXPECT_FALSE(ElfHeader::read("/tmp"));
}

std::vector<std::uint8_t> header(std::uint8_t wordClass, std::uint8_t byteOrder, std::uint8_t m0,
                                 std::uint8_t m1)
{
    // The type at bytes 16 and 17 stays zero, as parse doesn't look at it. The machine's bytes are
    // given in file order: 62, 0 is 62 in a little-endian file, and 0, 21 is 21 in a big-endian
    // one.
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
        // Empty where parse must refuse the bytes; the machine is then not compared.
        std::optional<std::int32_t> wordBits;
        std::uint16_t machine;
    };
    std::vector<std::uint8_t> shortHeader = header(2, 1, 62, 0);
    // 19 bytes, one less than parse needs, though the fields that are left are valid.
    shortHeader.pop_back();
    // 40 bytes are long enough, so it is the missing magic number that gets these refused.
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
        // Has to stop the test on a mismatch: past it, a parsed header implies an expected word
        // size, so c.wordBits can be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.wordBits.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->wordBits, *c.wordBits) << c.name;
            EXPECT_EQ(parsed->machine, c.machine) << c.name;
        }
    }
}

// One program header of a made-up image.
struct Program
{
    std::uint32_t type;
    std::uint64_t offset;
    std::uint64_t address;
    std::uint64_t inFile;
    std::uint64_t inMemory;
    // Last, unlike in either file format, so that an entry can leave it out and be readable and
    // writable. That matters for loadable segments with zero-filled memory, which are a fault
    // unless writable.
    std::uint32_t flags = PF_R | PF_W;
};

// A little-endian image of the given word size: the header, then the program headers, in `size`
// bytes (at least what the headers take).
std::vector<std::uint8_t> image(bool wide, const std::vector<Program>& programs, std::size_t size)
{
    std::vector<std::uint8_t> bytes = header(wide ? 2 : 1, 1, wide ? 62 : 3, 0);
    const std::size_t headerSize = wide ? 64 : 52, entrySize = wide ? 56 : 32;
    // Grows the 20 bytes with zeros and never cuts the table: two 64-bit entries with a size of 0
    // give 64 + 2 * 56 = 176 bytes.
    bytes.resize(std::max(size, headerSize + programs.size() * entrySize), 0);
    // Writes the lowest byte first and drops whatever doesn't fit in `count` bytes, so a 64-bit
    // address of ~0xfff becomes 0xfffff000 in a 32-bit image.
    const auto put = [&](std::size_t at, std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    put(wide ? 32 : 28, headerSize, wide ? 8 : 4); // e_phoff
    put(wide ? 54 : 42, entrySize, 2);             // e_phentsize
    put(wide ? 56 : 44, programs.size(), 2);       // e_phnum
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::size_t at = headerSize + i * entrySize;
        const Program& p = programs[i];
        put(at, p.type, 4);
        // The flags are the second field of a 64-bit entry but come after the sizes in a 32-bit
        // one, hence the offsets 4 and 24.
        put(at + (wide ? 4 : 24), p.flags, 4);
        put(at + (wide ? 8 : 4), p.offset, wide ? 8 : 4);
        put(at + (wide ? 16 : 8), p.address, wide ? 8 : 4);
        put(at + (wide ? 32 : 16), p.inFile, wide ? 8 : 4);
        put(at + (wide ? 40 : 20), p.inMemory, wide ? 8 : 4);
    }
    return bytes;
}

// `entries` loadable segments, each of the whole file, one megabyte apart in memory.
std::vector<std::uint8_t> image(bool wide, std::uint16_t entries, std::size_t size)
{
    // The same length that the other overload will give the image, so each segment ends exactly at
    // the end of the file, even when `size` is too small for the headers.
    const std::size_t whole = std::max(size, (wide ? 64 : 52) + entries * std::size_t(wide ? 56 : 32));
    std::vector<Program> programs;
    for (std::uint64_t i = 0; i < entries; ++i)
        programs.push_back({PT_LOAD, 0, i << 20, whole, whole});
    return image(wide, programs, size);
}

class ElfFiles : public ::testing::Test
{
protected:
    String write(const std::vector<std::uint8_t>& bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the caller has it opened by path. Truncating lets one test write many images
        // in turn, each replacing the one before.
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return String::fromUtf8(path_.c_str());
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // The process number keeps test programs running at the same time from overwriting each
    // other's file.
    std::string path_ = "/tmp/tenvol-elf-test-" + std::to_string(getpid()) + ".so";
};

// Where this program's loadable data ends in its file (its word size's own headers): a cut
// before that must be refused, whereas its debug sections may fill more than its second half.
std::size_t loadableEnd(const std::vector<std::uint8_t>& image)
{
    ElfW(Ehdr) header;
    // Copied out rather than cast, since an offset into a byte vector need not be aligned for
    // these structures.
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
    // A folder can be opened, but it isn't a regular file, so its contents are not checked.
    EXPECT_EQ(ElfHeader::mappingFault("/tmp").toUtf8(), "");

    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::vector<std::uint8_t> own((std::istreambuf_iterator<char>(self)),
                                        std::istreambuf_iterator<char>());
    // Keeps the iterator begin() + 4096 below within the vector.
    ASSERT_GT(own.size(), 8192u);
    const std::string cut4096 = ElfHeader::mappingFault(write({own.begin(), own.begin() + 4096})).toUtf8();
    EXPECT_NE(cut4096.find(", past the end of the file (4096 bytes)"), std::string::npos) << cut4096;
    // rfind from position 0 can match only at the start, so this tests the message's beginning:
    // the fault must be a loadable segment's, not the header table's.
    EXPECT_EQ(cut4096.rfind("its loadable segment ", 0), 0u) << cut4096;
    const std::size_t half = loadableEnd(own) / 2;
    ASSERT_GT(half, 4096u);
    // Only the file size is looked for, because the first segment in table order to pass the cut
    // is the one named, and that depends on how this program was linked.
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
    // Enough for the 20 bytes that parse needs, but short of the 64 of a whole 64-bit header.
    shortHeader.resize(40);
    std::vector<std::uint8_t> noHeaders = image(true, 0, 200);
    std::vector<std::uint8_t> wrongEntrySize = image(true, 1, 200);
    // The low byte of e_phentsize, turning 56 into 40.
    wrongEntrySize[54] = 40;
    std::vector<std::uint8_t> tablePast = image(true, 2, 0);
    // Cuts into the second entry: the table needs 64 + 2 * 56 = 176 bytes.
    tablePast.resize(150);
    std::vector<std::uint8_t> flipped = image(true, 2, 300);
    // Byte 5 of the offset goes from 0 to 0xff, which makes the offset 0xff << 40 =
    // 280375465082880; the segment's 300 bytes then end at 280375465083180.
    flipped[64 + 56 + 8 + 5] ^= 0xff; // the second segment's offset
    std::vector<std::uint8_t> moreInFile = image(false, 1, 200);
    moreInFile[52 + 20] = 10; // p_memsz
    std::vector<std::uint8_t> narrowPast = image(false, 1, 200);
    // More than the 200 bytes in memory as well, but the end of the file is checked first, so that
    // is the fault named.
    narrowPast[52 + 16] = 0xff; // p_filesz 255
    std::vector<std::uint8_t> dynamicPast = image(true, 2, 300);
    dynamicPast[64 + 56] = 2; // PT_DYNAMIC
    // The entry keeps its 300 bytes in the file, so from offset 64 it ends at byte 364.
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

// The file size of the made-up layouts.
constexpr std::uint64_t layoutSize = 0x400;

// What the loader trusts beyond the file's size: where the loadable segments go in memory, and
// where the segments it reads after mapping lie in them. Sound layouts of both word sizes (a TLS
// segment whose zero-filled part lies past every segment, a writable segment with zero-filled
// memory, GNU_RELRO padded to the page after its
// segment's end, a loadable segment of no memory) have no fault; each way of getting them wrong is
// named.
TEST_F(ElfFiles, LayoutsTheLoaderWouldTrustIntoAFaultAreFaults)
{
    // Two loadable segments of the whole file, read-only at 0 and writable at 1 MB.
    const auto layout = [&](std::vector<Program> more,
                            Program first = {PT_LOAD, 0, 0, layoutSize, layoutSize, PF_R},
                            Program second = {PT_LOAD, 0, 0x100000, layoutSize, layoutSize}) {
        // The two loadable segments come first, so an extra entry is segment 2 in the expected
        // messages.
        std::vector<Program> programs{first, second};
        programs.insert(programs.end(), more.begin(), more.end());
        return programs;
    };
    // Each segment read after mapping has an offset equal to its distance from its loadable
    // segment's start, as with 0x300 and 0x100300. The loadable segment of no memory would count
    // as out of order at address 0 if it weren't skipped, and GNU_STACK is not among the types
    // checked.
    const std::vector<Program> sound =
        layout({{PT_DYNAMIC, 0x300, 0x100300, 0x80, 0x80},
                {PT_TLS, 0x380, 0x100380, 0x40, 0x1000},
                {PT_GNU_EH_FRAME, 0x200, 0x200, 0x40, 0x40},
                {PT_NOTE, 0x1c0, 0x1c0, 0x20, 0x20},
                {PT_GNU_RELRO, 0, 0x100000, 0x300, 0x1000},
                {PT_LOAD, 0, 0, 0, 0},
                {PT_GNU_STACK, 0, 0, 0, 0}},
               {PT_LOAD, 0, 0, layoutSize, layoutSize, PF_R}, {PT_LOAD, 0, 0x100000, layoutSize, 0x2000});
    struct Case
    {
        const char* name;
        std::vector<Program> programs;
        const char* fault;
    };
    // In "overlapping" the first segment reaches one byte into the second. In "dynamic in the
    // zero-filled part" the section starts 0x300 into a segment with just 0x300 file bytes, so
    // none of its 0x80 bytes come from the file. In "GNU_RELRO past the writable segment" the
    // range ends in page 0x10e, while the segment's pages end at 0x101. The expected text of
    // "address and offset apart" holds where pages are 4096 bytes.
    const Case cases[] = {
        {"sound", sound, ""},
        {"no loadable segments", {{PT_NOTE, 0x1c0, 0x1c0, 0x20, 0x20}}, "it has no loadable segments"},
        {"address and offset apart",
         layout({}, {PT_LOAD, 0, 0, layoutSize, layoutSize}, {PT_LOAD, 0, 0x100010, layoutSize, layoutSize}),
         "its loadable segment 1 has address 0x100010 and file offset 0x0, which differ modulo the page size "
         "(4096 bytes)"},
        {"zero-filled code", layout({}, {PT_LOAD, 0, 0, layoutSize, 0x800, PF_R | PF_X}),
         "its loadable segment 0 is not writable and holds fewer bytes in the file (1024) than in memory "
         "(2048)"},
        {"out of order", layout({}, {PT_LOAD, 0, 0x200000, layoutSize, layoutSize}),
         "its loadable segment 1 (0x100000 to 0x100400) comes before its loadable segment 0 (0x200000 to "
         "0x200400)"},
        {"overlapping", layout({}, {PT_LOAD, 0, 0, layoutSize, 0x100001}),
         "its loadable segment 1 (0x100000 to 0x100400) overlaps its loadable segment 0 (0x0 to 0x100001)"},
        {"past the address space",
         layout({}, {PT_LOAD, 0, 0, layoutSize, layoutSize}, {PT_LOAD, 0, ~0xfffULL, layoutSize, 0x2000}),
         "its loadable segment 1 ends past the end of the address space"},
        {"dynamic outside the memory", layout({{PT_DYNAMIC, 0x300, 0x900300, 0x80, 0x80}}),
         "its dynamic segment 2 (0x900300 to 0x900380) lies outside every loadable segment's memory"},
        {"dynamic across a segment's end", layout({{PT_DYNAMIC, 0x300, 0x100300, 0x80, 0x180}}),
         "its dynamic segment 2 (0x100300 to 0x100480) lies outside every loadable segment's memory"},
        {"dynamic not at its offset", layout({{PT_DYNAMIC, 0x300, 0x100308, 0x80, 0x80}}),
         "its dynamic segment 2 at address 0x100308 is not where its loadable segment 1 maps its file offset "
         "0x300"},
        {"dynamic in the zero-filled part",
         layout({{PT_DYNAMIC, 0x300, 0x100300, 0x80, 0x80}}, {PT_LOAD, 0, 0, layoutSize, layoutSize, PF_R},
                {PT_LOAD, 0, 0x100000, 0x300, layoutSize}),
         "its dynamic segment 2 at address 0x100300 is not where its loadable segment 1 maps its file offset "
         "0x300"},
        {"unwinding index outside", layout({{PT_GNU_EH_FRAME, 0x200, 0x40000200, 0x40, 0x40}}),
         "its GNU_EH_FRAME segment 2 (0x40000200 to 0x40000240) lies outside every loadable segment's "
         "memory"},
        {"TLS image outside", layout({{PT_TLS, 0x380, 0x500380, 0x40, 0x40}}),
         "its TLS segment 2 (0x500380 to 0x5003c0) lies outside every loadable segment's memory"},
        {"program headers not at their offset", layout({{PT_PHDR, 0x40, 0x80, 0xc8, 0xc8}}),
         "its program header segment 2 at address 0x80 is not where its loadable segment 0 maps its file "
         "offset 0x40"},
        {"GNU_RELRO past the writable segment", layout({{PT_GNU_RELRO, 0, 0x100000, 0xec40, 0xec40}}),
         "its GNU_RELRO segment 2 (0x100000 to 0x10ec40) lies outside every writable loadable segment"},
        {"GNU_RELRO over read-only memory", layout({{PT_GNU_RELRO, 0, 0, 0x300, 0x1000}}),
         "its GNU_RELRO segment 2 (0x0 to 0x1000) lies outside every writable loadable segment"},
    };
    // One table serves both word sizes since the messages are the same. In "past the address
    // space" the address, cut to 32 bits or not, leaves 0xfff bytes after it, too few for 0x2000
    // bytes of memory.
    for (const bool wide : {true, false})
        for (const Case& c : cases)
            EXPECT_EQ(ElfHeader::mappingFault(write(image(wide, c.programs, layoutSize))).toUtf8(), c.fault)
                << c.name << (wide ? " (64-bit)" : " (32-bit)");
}

} // namespace
} // namespace base::core
