/*
 * Boxes one 64-bit integer behind the Integer interface; negate hands back a separate object
 * allocated with new and leaves this one as it is.
 */
#pragma once

#include "base/core/Integer.h"

namespace base::core {

class Int64 : public Integer
{
public:
    explicit Int64(std::int64_t value) noexcept : value_(value) {}

    String toString() const override;
    double doubleValue() const override;
    float floatValue() const override;
    // Two's-complement negation: the smallest value stays itself.
    Int64* negate() const override;
    std::int64_t int64Value() const override;
    // Drops the upper half: 0x100000005 gives 5.
    std::int32_t int32Value() const override;
    std::int16_t int16Value() const override;
    std::int8_t int8Value() const override;

    std::int64_t value() const noexcept { return value_; }

private:
    std::int64_t value_;
};

} // namespace base::core
