#pragma once

#include "base/core/Number.h"

#include <cstdint>

namespace base::core {

// A boxed integer: widening sign-extends, narrowing keeps the low bits of the two's complement.
class Integer : public Number
{
public:
    Integer* negate() const override = 0;
    virtual std::int64_t int64Value() const = 0;
    virtual std::int32_t int32Value() const = 0;
    virtual std::int16_t int16Value() const = 0;
    virtual std::int8_t int8Value() const = 0;
};

} // namespace base::core
