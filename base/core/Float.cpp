/*
 * Renders and converts a wrapped float; negate leaves its own object unchanged and returns a new
 * one that it allocates with new.
 */
#include "base/core/Float.h"

#include "base/core/StringBuilder.h"

#include <cmath>

namespace base::core {

String Float::toString() const
{
    StringBuilder text;
    text.appendDouble(static_cast<double>(value_));
    return text.toString();
}

double Float::doubleValue() const
{
    return static_cast<double>(value_);
}

float Float::floatValue() const
{
    return static_cast<float>(value_);
}

Float* Float::negate() const
{
    return new Float(-value_);
}

} // namespace base::core
