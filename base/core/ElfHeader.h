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

    // Why mapping the image at the native path would fault: the system loader maps and reads what
    // the program headers say without questioning it. A segment past the file's end raises SIGBUS
    // when touched; loadable segments out of order, overlapping, or whose address and file offset
    // differ modulo the page size are mapped over each other or over other mappings; a dynamic
    // section, TLS image, note, program header table or unwinding index that no loadable segment
    // maps from its own file offset is read from wherever its address points; a GNU_RELRO range
    // outside a writable loadable segment makes other memory read-only. One sentence ("its
    // loadable segment 2 ends at byte 81920, past the end of the file (4096 bytes)", segments
    // numbered from 0); empty when none of that is seen, and for a file that cannot be read or is
    // no ELF image (read says so). What the headers cannot show (damaged code, relocations or
    // symbol tables) still faults in the process that loads the library.
    static String mappingFault(const String& nativePath);

    // The machine that the running program was built for.
    static constexpr std::uint16_t runningMachine() noexcept
    {
        return sizeof(void*) == 8 ? machineX86_64 : machineX86;
    }
};

} // namespace base::core
