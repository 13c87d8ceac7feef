#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <optional>

namespace base::core {

// What a loader needs to know of an executable or shared library before loading it: its word size
// and the processor it was built for, from the file's ELF header. Any thread.
struct ElfHeader
{
    // Word size in bits: 32 or 64 (the header's class byte).
    std::int32_t wordBits = 0;
    // The e_machine field in the file's own byte order: 3 for 32-bit x86, 62 for x86-64.
    std::uint16_t machine = 0;

    static constexpr std::uint16_t machineX86 = 3;
    static constexpr std::uint16_t machineX86_64 = 62;

    // The header of the file at the native path; none when the file cannot be read or is no ELF
    // image (too short, another magic, an unknown class or byte order).
    static std::optional<ElfHeader> read(const String& nativePath);
    // The same for bytes already in memory (at least the header's first 20 bytes).
    static std::optional<ElfHeader> parse(const void* bytes, std::uint64_t count) noexcept;

    // Why mapping the image at the native path would fault: the system loader maps the segments
    // that the program headers name without comparing them with the file's size, and touching a
    // page past the file's end raises SIGBUS. One sentence ("its loadable segment 2 ends at byte
    // 81920, past the end of the file (4096 bytes)", segments numbered from 0); empty when the header, the
    // program headers and the file ranges of the loadable and dynamic segments lie within the file, and for a
    // file that cannot be read or is no ELF image (read says so).
    static String mappingFault(const String& nativePath);

    // The machine that the running program was built for.
    static constexpr std::uint16_t runningMachine() noexcept
    {
        return sizeof(void*) == 8 ? machineX86_64 : machineX86;
    }
};

} // namespace base::core
