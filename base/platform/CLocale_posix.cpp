/*
 * Parses and formats numbers through one shared "C" locale object, passed directly to strtod_l and
 * switched in around vsnprintf; if it cannot be created, both fall back to the locale in force.
 */
#include "base/platform/CLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace base::core {

namespace {

// Created once, never freed: it lives as long as the process.
locale_t cLocale() noexcept
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

double parseDoubleInCLocale(const char* text) noexcept
{
    if (const locale_t locale = cLocale())
        return strtod_l(text, nullptr, locale);
    return std::strtod(text, nullptr);
}

int formatInCLocale(char* buffer, std::size_t size, const char* format, std::va_list args) noexcept
{
    const locale_t locale = cLocale();
    // uselocale changes the calling thread alone, so other threads keep their locale while this
    // one formats.
    const locale_t previous = locale ? uselocale(locale) : static_cast<locale_t>(nullptr);
    const int written = std::vsnprintf(buffer, size, format, args);
    if (previous)
        uselocale(previous);
    // A count equal to size means the terminator did not fit: four characters in a buffer of 4
    // give -1.
    if (written < 0 || static_cast<std::size_t>(written) >= size)
        return -1;
    return written;
}

} // namespace base::core
