/*
 * Converts the boxed 8-bit value to text, to floating point and to each integer width by plain
 * casts.
 */
#include "base/core/Int8.h"

#include "base/core/StringBuilder.h"

namespace base::core {

String Int8::toString() const
{
    StringBuilder text;
    text.appendInt(value_);
    return text.toString();
}

double Int8::doubleValue() const
{
    return static_cast<double>(value_);
}

float Int8::floatValue() const
{
    return static_cast<float>(value_);
}

Int8* Int8::negate() const
{
    // For -128 the operand sign-extends to 0xFFFFFF80, the difference is 0x80, and narrowing makes
    // that -128 again.
    return new Int8(static_cast<std::int8_t>(0u - static_cast<std::uint32_t>(value_)));
}

std::int64_t Int8::int64Value() const
{
    return value_;
}

std::int32_t Int8::int32Value() const
{
    return static_cast<std::int32_t>(value_);
}

std::int16_t Int8::int16Value() const
{
    return static_cast<std::int16_t>(value_);
}

std::int8_t Int8::int8Value() const
{
    return static_cast<std::int8_t>(value_);
}

} // namespace base::core
