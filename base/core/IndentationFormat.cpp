/*
 * Holds the shared default format, constant-initialised from the member defaults in the header.
 */
#include "base/core/IndentationFormat.h"

namespace base::core {

namespace {
constinit const IndentationFormat sharedDefault{};
}

const IndentationFormat& IndentationFormat::defaultFormat() noexcept
{
    return sharedDefault;
}

} // namespace base::core
