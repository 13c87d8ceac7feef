#pragma once

#include "base/core/String.h"

#include <string>

namespace base::core {

// Keeps a String alive with its zero-terminated UTF-16 form for the length of a call that wants
// 16-bit text.
class WideStringHolder
{
public:
    explicit WideStringHolder(const String& source)
        : source_(source), wide_(source.toWide()), characters_(wide_.c_str())
    {
    }
    WideStringHolder(const WideStringHolder&) = delete;
    WideStringHolder& operator=(const WideStringHolder&) = delete;

    const char16_t* characters() const noexcept { return characters_; }
    const String& source() const noexcept { return source_; }

private:
    String source_;
    std::u16string wide_;
    const char16_t* characters_;
};

} // namespace base::core
