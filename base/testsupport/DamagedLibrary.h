#pragma once

// Test support: copies of a real 64-bit library (Debian's MVerb-vst.so) with one field of one
// program header changed, each in a way that the system loader would trust into a fault, and the
// words the refusal names it with.

#include <elf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace base::testsupport {

struct HeaderDamage
{
    const char* name;
    std::uint32_t segmentType;
    // Which segment of that type, from 0.
    int nth;
    // The field's offset in the program header, and what is exclusive-or'ed into it.
    std::size_t field;
    std::uint64_t flip;
    // What the refusal says.
    const char* fault;
};

// Laid out for MVerb-vst.so: four loadable segments (read-only, code at 0x6000, constants at
// 0x28000, data), the dynamic section in the data's, GNU_RELRO over the data's first 0x1340 bytes.
inline constexpr std::array<HeaderDamage, 7> headerDamages = {{
    {"dynamic section outside the memory", PT_DYNAMIC, 0, offsetof(Elf64_Phdr, p_vaddr), 0xff0000,
     "lies outside every loadable segment's memory"},
    {"dynamic section off its bytes", PT_DYNAMIC, 0, offsetof(Elf64_Phdr, p_vaddr), 0xff,
     "is not where its loadable segment 3 maps its file offset"},
    {"code out of order", PT_LOAD, 1, offsetof(Elf64_Phdr, p_vaddr), 0xff0000,
     "comes before its loadable segment 1"},
    {"code over the constants", PT_LOAD, 1, offsetof(Elf64_Phdr, p_vaddr), 0xf000,
     "overlaps its loadable segment 1"},
    {"code off the page", PT_LOAD, 1, offsetof(Elf64_Phdr, p_vaddr), 0xff,
     "which differ modulo the page size"},
    {"zero-filled code", PT_LOAD, 1, offsetof(Elf64_Phdr, p_filesz), 0xff,
     "is not writable and holds fewer bytes in the file"},
    {"GNU_RELRO past the data", PT_GNU_RELRO, 0, offsetof(Elf64_Phdr, p_memsz), 0xff00,
     "lies outside every writable loadable segment"},
}};

// Writes `from` with `damage` done to `to`; false when `from` cannot be read or has no such segment.
inline bool writeDamagedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                             const HeaderDamage& damage)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr))
        return false;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    int seen = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
        if (at + sizeof(Elf64_Phdr) > image.size())
            return false;
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + at, sizeof segment);
        if (segment.p_type != damage.segmentType || seen++ != damage.nth)
            continue;
        std::uint64_t value = 0;
        std::memcpy(&value, image.data() + at + damage.field, sizeof value);
        value ^= damage.flip;
        std::memcpy(image.data() + at + damage.field, &value, sizeof value);
        std::ofstream(to, std::ios::binary | std::ios::trunc)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        return true;
    }
    return false;
}

} // namespace base::testsupport
