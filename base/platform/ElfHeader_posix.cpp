// The ELF header of a file on disk, read with open(2) and read(2).
#include "base/core/ElfHeader.h"

#include "base/core/StringBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace base::core {

namespace {
// e_ident (16 bytes), e_type (2), e_machine (2).
constexpr std::uint64_t headerPrefixBytes = 20;

constexpr std::uint32_t loadableSegment = 1; // PT_LOAD
constexpr std::uint32_t dynamicSegment = 2;  // PT_DYNAMIC
constexpr std::uint32_t noteSegment = 4;     // PT_NOTE
constexpr std::uint32_t headerSegment = 6;   // PT_PHDR
constexpr std::uint32_t tlsSegment = 7;      // PT_TLS
constexpr std::uint32_t ehFrameSegment = 0x6474e550;
constexpr std::uint32_t relroSegment = 0x6474e552;
constexpr std::uint32_t propertySegment = 0x6474e553;
constexpr std::uint32_t writableFlag = 2; // PF_W

// Fields of either word size in the file's byte order.
struct FieldReader
{
    const std::uint8_t* bytes;
    bool bigEndian;

    std::uint64_t at(std::uint64_t offset, int size) const noexcept
    {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint64_t byte = bytes[offset + std::uint64_t(bigEndian ? i : size - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
};

bool readAt(int descriptor, std::uint8_t* into, std::uint64_t count, std::uint64_t offset)
{
    std::uint64_t have = 0;
    while (have < count) {
        const ssize_t got = ::pread64(descriptor, into + have, count - have, off64_t(offset + have));
        if (got <= 0)
            return false;
        have += std::uint64_t(got);
    }
    return true;
}

String pastTheEnd(const String& what, std::uint64_t end, std::uint64_t fileSize)
{
    StringBuilder text(what);
    text << " ends at byte ";
    text.appendInt64(std::int64_t(end));
    text << ", past the end of the file (";
    text.appendInt64(std::int64_t(fileSize));
    text << " bytes)";
    return text.toString();
}

// An address as readelf shows it: "0x" and its hexadecimal digits, without leading zeros.
void appendAddress(StringBuilder& text, std::uint64_t value)
{
    char digits[2 + 16 + 1];
    std::size_t at = sizeof digits - 1;
    digits[at] = 0;
    do {
        digits[--at] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    text << digits + at;
}

// One program header, its fields widened to 64 bits.
struct Segment
{
    std::uint64_t index;
    std::uint32_t type;
    std::uint32_t flags;
    std::uint64_t offset;
    std::uint64_t address;
    std::uint64_t inFile;
    std::uint64_t inMemory;

    std::uint64_t end() const noexcept { return address + inMemory; }
    bool contains(std::uint64_t from, std::uint64_t count) const noexcept
    {
        return from >= address && count <= inMemory && from - address <= inMemory - count;
    }
};

// "its loadable segment 3", numbered as readelf numbers the segments, from 0.
String nameOf(const Segment& segment)
{
    StringBuilder text("its ");
    switch (segment.type) {
    case loadableSegment:
        text << "loadable";
        break;
    case dynamicSegment:
        text << "dynamic";
        break;
    case noteSegment:
        text << "note";
        break;
    case headerSegment:
        text << "program header";
        break;
    case tlsSegment:
        text << "TLS";
        break;
    case ehFrameSegment:
        text << "GNU_EH_FRAME";
        break;
    case relroSegment:
        text << "GNU_RELRO";
        break;
    default:
        text << "GNU_PROPERTY";
        break;
    }
    text << " segment ";
    text.appendInt64(std::int64_t(segment.index));
    return text.toString();
}

// "its dynamic segment 4 (0x18a798 to 0x18a9f8)": the addresses it takes in memory.
String rangeOf(const Segment& segment, std::uint64_t count)
{
    StringBuilder text(nameOf(segment));
    text << " (";
    appendAddress(text, segment.address);
    text << " to ";
    appendAddress(text, segment.address + count);
    text << ")";
    return text.toString();
}

// Whether the pages that GNU_RELRO makes read-only (from the page of its start to that of its
// end, the end's page left out, as the loader rounds it) lie in the pages of the writable loadable
// segment `load`. A linker may pad the range up to the next page, past the segment's end.
bool protectsWithin(const Segment& relro, const Segment& load, std::uint64_t pageSize)
{
    const std::uint64_t first = relro.address / pageSize;
    const std::uint64_t end =
        relro.end() < relro.address ? ~std::uint64_t(0) / pageSize : relro.end() / pageSize;
    if (end <= first)
        return true;
    const std::uint64_t loadEnd = (load.end() - 1) / pageSize + 1;
    return first >= load.address / pageSize && end <= loadEnd;
}

// The loader maps each loadable segment's pages where its address says, after the first
// segment's; it relies on them in ascending order, apart, and with address and offset equal
// modulo the page size. It then reads the dynamic section, the TLS image, the notes, its own
// program headers and the unwinder's frame index where their segments say, and makes GNU_RELRO's
// pages read-only after relocating: each must lie in the memory of a loadable segment (in a
// writable one's pages for GNU_RELRO), and what is read there must be the bytes at its own offset
// in the file. `lastAddress`: the highest address of the file's word size.
String checkLayout(const std::vector<Segment>& segments, std::uint64_t lastAddress)
{
    const auto pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    std::vector<Segment> loadable;
    for (const Segment& segment : segments) {
        // The loader skips a loadable segment of no memory.
        if (segment.type != loadableSegment || segment.inMemory == 0)
            continue;
        if ((segment.address - segment.offset) % pageSize != 0) {
            StringBuilder text(nameOf(segment));
            text << " has address ";
            appendAddress(text, segment.address);
            text << " and file offset ";
            appendAddress(text, segment.offset);
            text << ", which differ modulo the page size (";
            text.appendInt64(std::int64_t(pageSize));
            text << " bytes)";
            return text.toString();
        }
        if (segment.inMemory - 1 > lastAddress - segment.address) {
            StringBuilder text(nameOf(segment));
            text << " ends past the end of the address space";
            return text.toString();
        }
        if (!loadable.empty() && segment.address < loadable.back().end()) {
            const Segment& before = loadable.back();
            StringBuilder text(rangeOf(segment, segment.inMemory));
            text << (segment.address < before.address ? " comes before " : " overlaps ")
                 << rangeOf(before, before.inMemory);
            return text.toString();
        }
        loadable.push_back(segment);
    }
    if (loadable.empty())
        return String("it has no loadable segments");
    for (const Segment& segment : segments) {
        const bool relro = segment.type == relroSegment;
        if (!relro && segment.type != dynamicSegment && segment.type != noteSegment &&
            segment.type != headerSegment && segment.type != tlsSegment && segment.type != ehFrameSegment &&
            segment.type != propertySegment)
            continue;
        // Of the TLS segment only its image is mapped; the rest is made for each thread.
        const std::uint64_t count = segment.type == tlsSegment ? segment.inFile : segment.inMemory;
        if (count == 0)
            continue;
        const Segment* holder = nullptr;
        for (const Segment& load : loadable)
            if (relro ? (load.flags & writableFlag) != 0 && protectsWithin(segment, load, pageSize)
                      : load.contains(segment.address, count))
                holder = &load;
        if (!holder) {
            StringBuilder text(rangeOf(segment, count));
            text << (relro ? " lies outside every writable loadable segment"
                           : " lies outside every loadable segment's memory");
            return text.toString();
        }
        if (relro)
            continue;
        const std::uint64_t mapped = segment.address - holder->address;
        if (segment.inFile > 0 && (mapped > holder->inFile || segment.inFile > holder->inFile - mapped ||
                                   holder->offset + mapped != segment.offset)) {
            StringBuilder text(nameOf(segment));
            text << " at address ";
            appendAddress(text, segment.address);
            text << " is not where " << nameOf(*holder) << " maps its file offset ";
            appendAddress(text, segment.offset);
            return text.toString();
        }
    }
    return {};
}

String checkMapping(int descriptor, std::uint64_t fileSize)
{
    std::uint8_t header[64];
    if (fileSize < headerPrefixBytes || !readAt(descriptor, header, headerPrefixBytes, 0))
        return {};
    const std::optional<ElfHeader> parsed = ElfHeader::parse(header, headerPrefixBytes);
    if (!parsed)
        return {};
    const bool wide = parsed->wordBits == 64;
    const std::uint64_t headerSize = wide ? 64 : 52;
    if (fileSize < headerSize)
        return pastTheEnd(String("its ELF header"), headerSize, fileSize);
    if (!readAt(descriptor, header, headerSize, 0))
        return {};
    const FieldReader field{header, header[5] == 2};
    const std::uint64_t tableOffset = wide ? field.at(32, 8) : field.at(28, 4);
    const std::uint64_t entrySize = field.at(wide ? 54 : 42, 2);
    const std::uint64_t entryCount = field.at(wide ? 56 : 44, 2);
    const std::uint64_t expectedEntrySize = wide ? 56 : 32;
    if (entryCount == 0)
        return String("it has no program headers");
    if (entrySize != expectedEntrySize) {
        StringBuilder text("its program headers are ");
        text.appendInt64(std::int64_t(entrySize));
        text << " bytes each, not ";
        text.appendInt64(std::int64_t(expectedEntrySize));
        return text.toString();
    }
    const std::uint64_t tableSize = entryCount * entrySize;
    if (tableOffset > fileSize || tableSize > fileSize - tableOffset)
        return pastTheEnd(String("its program header table"), tableOffset + tableSize, fileSize);
    std::vector<std::uint8_t> table(tableSize);
    if (!readAt(descriptor, table.data(), tableSize, tableOffset))
        return {};
    std::vector<Segment> segments;
    for (std::uint64_t i = 0; i < entryCount; ++i) {
        const FieldReader entry{table.data() + i * entrySize, field.bigEndian};
        const Segment segment{i,
                              std::uint32_t(entry.at(0, 4)),
                              std::uint32_t(wide ? entry.at(4, 4) : entry.at(24, 4)),
                              wide ? entry.at(8, 8) : entry.at(4, 4),
                              wide ? entry.at(16, 8) : entry.at(8, 4),
                              wide ? entry.at(32, 8) : entry.at(16, 4),
                              wide ? entry.at(40, 8) : entry.at(20, 4)};
        segments.push_back(segment);
        if (segment.type != loadableSegment && segment.type != dynamicSegment)
            continue;
        if (segment.offset > fileSize || segment.inFile > fileSize - segment.offset) {
            const std::uint64_t end = segment.offset + segment.inFile < segment.offset
                                          ? ~std::uint64_t(0)
                                          : segment.offset + segment.inFile;
            return pastTheEnd(nameOf(segment), end, fileSize);
        }
        // The loader fills a segment's memory past its file bytes with zeros, which only data
        // that is written may start as: in code or constants they would be run or read as such.
        const bool writable = (segment.flags & writableFlag) != 0;
        if (segment.type == loadableSegment &&
            (segment.inFile > segment.inMemory || (!writable && segment.inFile < segment.inMemory))) {
            StringBuilder text(nameOf(segment));
            text << (segment.inFile > segment.inMemory
                         ? " holds more bytes in the file ("
                         : " is not writable and holds fewer bytes in the file (");
            text.appendInt64(std::int64_t(segment.inFile));
            text << ") than in memory (";
            text.appendInt64(std::int64_t(segment.inMemory));
            text << ")";
            return text.toString();
        }
    }
    return checkLayout(segments, wide ? ~std::uint64_t(0) : 0xffffffffu);
}

} // namespace

std::optional<ElfHeader> ElfHeader::parse(const void* bytes, std::uint64_t count) noexcept
{
    if (count < headerPrefixBytes)
        return std::nullopt;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    if (b[0] != 0x7f || b[1] != 'E' || b[2] != 'L' || b[3] != 'F')
        return std::nullopt;
    ElfHeader header;
    switch (b[4]) { // EI_CLASS
    case 1:
        header.wordBits = 32;
        break;
    case 2:
        header.wordBits = 64;
        break;
    default:
        return std::nullopt;
    }
    switch (b[5]) { // EI_DATA
    case 1:
        header.machine = static_cast<std::uint16_t>(b[18] | (b[19] << 8));
        break;
    case 2:
        header.machine = static_cast<std::uint16_t>((b[18] << 8) | b[19]);
        break;
    default:
        return std::nullopt;
    }
    return header;
}

std::optional<ElfHeader> ElfHeader::read(const String& nativePath)
{
    const int descriptor = ::open(nativePath.toUtf8().c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::uint8_t bytes[headerPrefixBytes];
    std::uint64_t have = 0;
    while (have < headerPrefixBytes) {
        const ssize_t got = ::read(descriptor, bytes + have, headerPrefixBytes - have);
        if (got <= 0)
            break;
        have += static_cast<std::uint64_t>(got);
    }
    ::close(descriptor);
    return parse(bytes, have);
}

} // namespace base::core

namespace base::core {

String ElfHeader::mappingFault(const String& nativePath)
{
    const int descriptor = ::open(nativePath.toUtf8().c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat64 status
    {
    };
    String fault;
    if (::fstat64(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        fault = checkMapping(descriptor, std::uint64_t(status.st_size));
    ::close(descriptor);
    return fault;
}

} // namespace base::core
