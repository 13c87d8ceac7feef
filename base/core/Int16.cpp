/*
 * Converts a boxed 16-bit integer to text and to the other number types, each from the one stored
 * value.
 */
#include "base/core/Int16.h"

#include "base/core/StringBuilder.h"

namespace base::core {

String Int16::toString() const
{
    StringBuilder text;
    text.appendInt(value_);
    return text.toString();
}

double Int16::doubleValue() const
{
    return static_cast<double>(value_);
}

float Int16::floatValue() const
{
    return static_cast<float>(value_);
}

// Negates in unsigned arithmetic and returns a new object; -32768 has no positive counterpart and
// comes back as -32768.
Int16* Int16::negate() const
{
    return new Int16(static_cast<std::int16_t>(0u - static_cast<std::uint32_t>(value_)));
}

std::int64_t Int16::int64Value() const
{
    return value_;
}

std::int32_t Int16::int32Value() const
{
    return static_cast<std::int32_t>(value_);
}

std::int16_t Int16::int16Value() const
{
    return static_cast<std::int16_t>(value_);
}

// Keeps the low eight bits: 300 becomes 44.
std::int8_t Int16::int8Value() const
{
    return static_cast<std::int8_t>(value_);
}

} // namespace base::core
