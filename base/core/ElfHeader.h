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

    // The machine that the running program was built for.
    static constexpr std::uint16_t runningMachine() noexcept
    {
        return sizeof(void*) == 8 ? machineX86_64 : machineX86;
    }
};

} // namespace base::core
