#pragma once

#include "base/core/Real.h"

namespace base::core {

class Double : public Real
{
public:
    explicit Double(double value) noexcept : value_(value) {}

    // Six significant digits, ".0" added when the text has no '.'.
    String toString() const override;
    double doubleValue() const override;
    float floatValue() const override;
    // Flips the sign bit: 0.0 gives -0.0, a NaN's sign flips.
    Double* negate() const override;

    double value() const noexcept { return value_; }

private:
    double value_;
};

} // namespace base::core
