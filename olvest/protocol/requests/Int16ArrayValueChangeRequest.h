/*
 * Binds ValueChangeRequestOf to an array of 16-bit signed integers; the class names the
 * combination and adds nothing else.
 */
#pragma once

#include "olvest_protocol/Int16ArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class Int16ArrayValueChangeRequest
    : public ValueChangeRequestOf<Int16ArrayValueChangeRequest, Int16ArrayValueChangeRequestBase,
                                  std::vector<std::int16_t>>
{
};

} // namespace olvest::protocol
