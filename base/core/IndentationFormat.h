#pragma once

#include <cstdint>

namespace base::core {

// How IndentableOutput indents: tab stops every tabWidth columns, indent/unindent move by
// indentationStep columns, and the indentation is made of tabs (then spaces for the rest) or of
// spaces only. Shared by every output that uses it.
struct IndentationFormat
{
    std::int32_t tabWidth = 4;
    std::int32_t indentationStep = 4;
    bool useTabs = true;

    // The process-wide default: tab width 4, step 4, tabs. Never changed.
    static const IndentationFormat& defaultFormat() noexcept;
};

} // namespace base::core
