#pragma once

#include "base/core/PrimitiveValue.h"

namespace base::core {

// A boxed number: converts to the floating-point types and negates into a new box of its class.
class Number : public PrimitiveValue
{
public:
    virtual double doubleValue() const = 0;
    virtual float floatValue() const = 0;
    // A new box of the same class (count 0) holding the negated value.
    virtual Number* negate() const = 0;
};

} // namespace base::core
