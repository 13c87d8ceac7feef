#pragma once

#include "base/core/String.h"

#include <string>

namespace olvest::core::test {

// A framework string as UTF-8, for comparisons that print readably.
inline std::string text(const base::core::String& value)
{
    return value.toUtf8();
}

} // namespace olvest::core::test
