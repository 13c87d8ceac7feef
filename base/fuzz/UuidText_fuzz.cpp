// UUID text from outside (object encodings, command lines): anything but the exact form must be
// refused with InvalidUUIDException, and what is accepted must print back as its lower-case self.
#include "base/core/Exception.h"
#include "base/core/UTF8OrAnsiEncoding.h"
#include "base/core/UUID.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using namespace base::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    try {
        const String text =
            String::fromBytes(data, static_cast<std::int32_t>(size), UTF8OrAnsiEncoding::instance());
        const UUID uuid = UUID::parse(text);
        std::string lower = text.toUtf8();
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (uuid.toString().toUtf8() != lower)
            std::abort();
    } catch (const InvalidUUIDException&) {
    } catch (const IOException&) {
    }
    return 0;
}
