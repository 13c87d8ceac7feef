#include "base/core/Object.h"

#include "base/core/StringBuilder.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <string_view>
#include <typeinfo>

namespace base::core {

namespace {

bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Template arguments that are fundamental types keep their bare name.
bool isFundamentalWord(std::string_view word)
{
    static constexpr std::string_view words[] = {"bool",    "char",    "signed",   "unsigned", "short",
                                                 "int",     "long",    "float",    "double",   "void",
                                                 "wchar_t", "char8_t", "char16_t", "char32_t", "decltype"};
    for (std::string_view w : words)
        if (word == w)
            return true;
    return false;
}

// The demangled name in the platform-neutral form the system prints: "class " before the name and
// before every template argument that names a class, no blank after a comma. Type information
// does not record whether a class was declared with `struct`; the classes of the family are all
// declared with `class`, so "class " is used throughout.
std::string decorate(std::string_view name)
{
    std::string out = "class ";
    bool argumentStart = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (argumentStart && c == ' ')
            continue;
        if (argumentStart && (isIdentifierChar(c) && !(c >= '0' && c <= '9'))) {
            std::size_t end = i;
            while (end < name.size() && isIdentifierChar(name[end]))
                ++end;
            if (!isFundamentalWord(name.substr(i, end - i)))
                out += "class ";
        }
        argumentStart = c == '<' || c == ',';
        out += c;
    }
    return out;
}

} // namespace

String Object::toString() const
{
    StringBuilder text(className(*this));
    text.appendChar('@');
    char digits[2 * sizeof(std::uintptr_t) + 1];
    const auto end =
        std::to_chars(digits, digits + sizeof digits - 1, reinterpret_cast<std::uintptr_t>(this), 16);
    *end.ptr = '\0';
    text.append(digits);
    return text.toString();
}

Object* Object::self()
{
    return this;
}

const Object* Object::self() const
{
    return this;
}

bool Object::prepareForDeletion()
{
    return true;
}

String Object::className(const Object& object)
{
    const char* mangled = typeid(object).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const std::string text = decorate(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return String::fromUtf8(text.c_str());
}

} // namespace base::core
