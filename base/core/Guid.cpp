/*
 * Formats a GUID from the numeric values of its fields, padding each with zeros to full width.
 */
#include "base/core/Guid.h"

#include <cstdio>

namespace base::core {

String guidToString(const Guid& guid)
{
    // 32 hex digits, 4 hyphens and the closing 0 make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return String(text);
}

} // namespace base::core
