#pragma once

#include "base/core/Real.h"

namespace base::core {

class Float : public Real
{
public:
    explicit Float(float value) noexcept : value_(value) {}

    // Six significant digits, ".0" added when the text has no '.'.
    String toString() const override;
    double doubleValue() const override;
    float floatValue() const override;
    // Flips the sign bit: 0.0 gives -0.0, a NaN's sign flips.
    Float* negate() const override;

    float value() const noexcept { return value_; }

private:
    float value_;
};

} // namespace base::core
