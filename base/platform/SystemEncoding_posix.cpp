// The locale's character set through iconv.
#include "base/core/SystemEncoding.h"

#include "base/core/UTF8OrAnsiEncoding.h"

#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace base::core {

namespace {

// The environment's character set, as iconv names it; read once.
const std::string& systemCharacterSet()
{
    // Initialized once, even with several threads calling; a later change to the environment has
    // no effect.
    static const std::string name = [] {
        // The name for plain ASCII, kept when the locale cannot be created or names no character
        // set.
        std::string result = "ANSI_X3.4-1968";
        // The empty name takes the locale from the environment, and a separate locale object
        // leaves the process's own locale unchanged. The name is copied before the object that
        // owns it is freed.
        if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
            if (const char* codeset = ::nl_langinfo_l(CODESET, locale); codeset && *codeset)
                result = codeset;
            ::freelocale(locale);
        }
        return result;
    }();
    return name;
}

bool isUtf8(const std::string& name)
{
    return name == "UTF-8" || name == "utf8" || name == "UTF8";
}

// Converts all of input; nothing when a character cannot be converted or iconv cannot be set up.
std::optional<std::string> convert(const char* to, const char* from, const std::string& input)
{
    iconv_t converter = ::iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four bytes of output per input byte plus 16, so 3 bytes get 28. If that were too small,
    // iconv would report an error and the result would be empty.
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || result != 0)
        return std::nullopt; // result > 0: characters replaced by approximations
    // outLeft is the unused room, so only the bytes written remain.
    output.resize(output.size() - outLeft);
    return output;
}

String decodedAsUtf8OrAnsi(const char* bytes, std::size_t length)
{
    return String::fromBytes(bytes, static_cast<std::int32_t>(length), UTF8OrAnsiEncoding::instance());
}

} // namespace

std::optional<std::string> toSystemEncoding(const String& text)
{
    const std::string utf8 = text.toUtf8();
    const std::string& characterSet = systemCharacterSet();
    // No conversion is needed, so this path cannot fail.
    if (isUtf8(characterSet))
        return utf8;
    return convert(characterSet.c_str(), "UTF-8", utf8);
}

String fromSystemEncoding(const char* bytes, std::size_t length)
{
    const std::string& characterSet = systemCharacterSet();
    if (!isUtf8(characterSet)) {
        // If the bytes do not fit the locale's character set, the original bytes go to the decoder
        // below instead, so the caller gets a String either way.
        if (std::optional<std::string> utf8 =
                convert("UTF-8", characterSet.c_str(), std::string(bytes, length)))
            return decodedAsUtf8OrAnsi(utf8->data(), utf8->size());
    }
    return decodedAsUtf8OrAnsi(bytes, length);
}

} // namespace base::core
