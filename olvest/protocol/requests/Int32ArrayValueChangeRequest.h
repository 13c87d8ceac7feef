/*
 * Binds ValueChangeRequestOf to an array of 32-bit signed integers; the class names the
 * combination and adds nothing else.
 */
#pragma once

#include "olvest_protocol/Int32ArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class Int32ArrayValueChangeRequest
    : public ValueChangeRequestOf<Int32ArrayValueChangeRequest, Int32ArrayValueChangeRequestBase,
                                  std::vector<std::int32_t>>
{
};

} // namespace olvest::protocol
