#pragma once

#include <cstdarg>
#include <cstddef>

namespace base::core {

// Number text in the "C" locale whatever locale the process has set (a Java VM in the same
// process may set one): '.' is always the decimal point.

// strtod of the longest leading prefix that reads as a number; 0.0 when there is none.
double parseDoubleInCLocale(const char* text) noexcept;
// vsnprintf; the number of characters written, or -1 on failure or when the text does not fit.
int formatInCLocale(char* buffer, std::size_t size, const char* format, std::va_list args) noexcept;

} // namespace base::core
