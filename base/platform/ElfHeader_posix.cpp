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
    for (std::uint64_t i = 0; i < entryCount; ++i) {
        const FieldReader entry{table.data() + i * entrySize, field.bigEndian};
        const auto type = std::uint32_t(entry.at(0, 4));
        if (type != loadableSegment && type != dynamicSegment)
            continue;
        const std::uint64_t offset = wide ? entry.at(8, 8) : entry.at(4, 4);
        const std::uint64_t inFile = wide ? entry.at(32, 8) : entry.at(16, 4);
        const std::uint64_t inMemory = wide ? entry.at(40, 8) : entry.at(20, 4);
        // Numbered as readelf numbers the segments, from 0.
        StringBuilder what(type == loadableSegment ? "its loadable segment " : "its dynamic segment ");
        what.appendInt64(std::int64_t(i));
        if (offset > fileSize || inFile > fileSize - offset) {
            const std::uint64_t end = offset + inFile < offset ? ~std::uint64_t(0) : offset + inFile;
            return pastTheEnd(what.toString(), end, fileSize);
        }
        if (type == loadableSegment && inFile > inMemory) {
            StringBuilder text(what.toString());
            text << " holds more bytes in the file (";
            text.appendInt64(std::int64_t(inFile));
            text << ") than in memory (";
            text.appendInt64(std::int64_t(inMemory));
            text << ")";
            return text.toString();
        }
    }
    return {};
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
