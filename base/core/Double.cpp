/*
 * Converts a held double to text or primitives; none of it changes the held value.
 */
#include "base/core/Double.h"

#include "base/core/StringBuilder.h"

#include <cmath>

namespace base::core {

String Double::toString() const
{
    StringBuilder text;
    text.appendDouble(static_cast<double>(value_));
    return text.toString();
}

double Double::doubleValue() const
{
    return static_cast<double>(value_);
}

float Double::floatValue() const
{
    return static_cast<float>(value_);
}

Double* Double::negate() const
{
    // Unary minus, since 0.0 - value_ would give 0.0 for 0.0.
    return new Double(-value_);
}

} // namespace base::core
