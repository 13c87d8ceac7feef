#pragma once

#include "base/core/Number.h"

namespace base::core {

// A boxed floating-point number.
class Real : public Number
{
public:
    Real* negate() const override = 0;
};

} // namespace base::core
