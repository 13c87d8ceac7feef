#include "base/core/LastError.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF8OrAnsiEncoding.h"

#include <cerrno>
#include <cstring>
#include <string.h>

namespace base::core {

String lastErrorText() noexcept
{
    const int code = errno;
    try {
        char buffer[256];
        // GNU strerror_r: returns the text, which may or may not be in buffer.
        const char* text = strerror_r(code, buffer, sizeof buffer);
        if (!text)
            return String();
        std::size_t length = std::strlen(text);
        if (length > 1 && text[length - 1] == '\n') {
            --length;
            if (length > 0 && text[length - 1] == '\r')
                --length;
        }
        // The message catalogue may not be UTF-8; bytes that are not UTF-8 are taken as they are.
        return String::fromBytes(text, static_cast<std::int32_t>(length), UTF8OrAnsiEncoding::instance());
    } catch (...) {
        return String();
    }
}

void throwIOExceptionWithLastError(const char* message)
{
    String reason = lastErrorText();
    StringBuilder text(message);
    text << reason;
    throw IOException(text.toString());
}

} // namespace base::core
