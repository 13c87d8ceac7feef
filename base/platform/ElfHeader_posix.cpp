// The ELF header of a file on disk, read with open(2) and read(2).
#include "base/core/ElfHeader.h"

#include <fcntl.h>
#include <unistd.h>

namespace base::core {

namespace {
// e_ident (16 bytes), e_type (2), e_machine (2).
constexpr std::uint64_t headerPrefixBytes = 20;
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
