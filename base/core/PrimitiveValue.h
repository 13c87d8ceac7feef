#pragma once

#include "base/core/Object.h"

namespace base::core {

// Base of the boxes that carry one primitive value as a counted object. Boxes are immutable.
class PrimitiveValue : public Object
{
};

} // namespace base::core
