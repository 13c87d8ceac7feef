/*
 * Binds ValueChangeRequestOf to an array of 64-bit signed integers; the class names the
 * combination and adds nothing else.
 */
#pragma once

#include "olvest_protocol/Int64ArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class Int64ArrayValueChangeRequest
    : public ValueChangeRequestOf<Int64ArrayValueChangeRequest, Int64ArrayValueChangeRequestBase,
                                  std::vector<std::int64_t>>
{
};

} // namespace olvest::protocol
