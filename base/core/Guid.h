#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace base::core {

// The Windows GUID structure as it appears inside foreign data (for example the sub-format of a
// wave format description): fields in machine byte order.
struct Guid
{
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes wherever it is stored");

// The usual text form for diagnostics, lower case, without braces:
// "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x".
String guidToString(const Guid& guid);

} // namespace base::core
