/*
 * Converts the boxed value to text, to floating point and to each integer width by plain casts.
 */
#include "base/core/Int32.h"

#include "base/core/StringBuilder.h"

namespace base::core {

String Int32::toString() const
{
    StringBuilder text;
    text.appendInt(value_);
    return text.toString();
}

double Int32::doubleValue() const
{
    return static_cast<double>(value_);
}

float Int32::floatValue() const
{
    return static_cast<float>(value_);
}

Int32* Int32::negate() const
{
    // Subtracting in unsigned arithmetic wraps by definition, whereas signed negation of
    // -2147483648 would overflow; here that value comes out as -2147483648 again.
    return new Int32(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value_)));
}

std::int64_t Int32::int64Value() const
{
    return value_;
}

std::int32_t Int32::int32Value() const
{
    return static_cast<std::int32_t>(value_);
}

std::int16_t Int32::int16Value() const
{
    return static_cast<std::int16_t>(value_);
}

std::int8_t Int32::int8Value() const
{
    return static_cast<std::int8_t>(value_);
}

} // namespace base::core
