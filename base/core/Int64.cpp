/*
 * Converts the boxed 64-bit value to text, to floating point and to each integer width by plain
 * casts.
 */
#include "base/core/Int64.h"

#include "base/core/StringBuilder.h"

namespace base::core {

String Int64::toString() const
{
    StringBuilder text;
    text.appendInt64(value_);
    return text.toString();
}

double Int64::doubleValue() const
{
    // A double holds every integer only up to 2^53: 9007199254740993 becomes 9007199254740992.
    return static_cast<double>(value_);
}

float Int64::floatValue() const
{
    return static_cast<float>(value_);
}

Int64* Int64::negate() const
{
    // Unsigned subtraction wraps, so no input causes signed overflow.
    return new Int64(static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(value_)));
}

std::int64_t Int64::int64Value() const
{
    return value_;
}

std::int32_t Int64::int32Value() const
{
    return static_cast<std::int32_t>(value_);
}

std::int16_t Int64::int16Value() const
{
    return static_cast<std::int16_t>(value_);
}

std::int8_t Int64::int8Value() const
{
    return static_cast<std::int8_t>(value_);
}

} // namespace base::core
