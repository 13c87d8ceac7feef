#pragma once

#include "base/core/String.h"

#include <atomic>
#include <cstdint>

namespace olvest::core {

// One place in the framework that reports illegal states, with its own Skip Always mark. Declared
// static where the report is made:
//   static ReportSite site{"AttributeDefinition", __LINE__};
struct ReportSite
{
    // The reporting class's name, which the report gives as its file.
    const char* source;
    std::int32_t line;
    std::atomic<bool> skipAlways{false};
};

// Reports "Illegal state: " + message through the assertion facility with the condition "false".
// Nothing happens while the process-wide assertion switch is off; a site marked Skip Always only
// prints "Assertion ignored: " and the report. Otherwise the report is printed and, depending on the
// facility's mode, raises base::core::AssertionFailedException or returns after the dialog. When it
// returns the caller carries on.
void reportIllegalState(const base::core::String& message, ReportSite& site);
// The same with text as it is ("Not implemented", "Unsupported operation: ...").
void reportFailure(const base::core::String& text, ReportSite& site);

} // namespace olvest::core
