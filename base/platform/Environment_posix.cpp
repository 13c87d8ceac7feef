// Environment variables from the C library's environment.
#include "base/core/Environment.h"

#include "base/core/Exception.h"
#include "base/core/ExtendedASCIIEncoding.h"

#include <cstdlib>
#include <cstring>

namespace base::core {

String getEnvironmentVariable(const String& name, bool* found)
{
    const char* value = std::getenv(name.toUtf8().c_str());
    if (found)
        *found = value != nullptr;
    if (!value)
        return {};
    try {
        return String::fromUtf8(value);
    } catch (const IOException&) {
        // Not UTF-8 (the environment is outside our control): take each byte as its own code
        // point rather than fail.
        return String::fromBytes(value, static_cast<std::int32_t>(std::strlen(value)),
                                 ExtendedASCIIEncoding::instance());
    }
}

String getEnvironmentVariable(const String& name, const String& defaultValue)
{
    bool found = false;
    String value = getEnvironmentVariable(name, &found);
    return found ? value : defaultValue;
}

} // namespace base::core
