/*
 * Binds ValueChangeRequestOf to one 64-bit signed integer; the empty body leaves behaviour to the
 * bases.
 */
#pragma once

#include "olvest_protocol/Int64ValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class Int64ValueChangeRequest
    : public ValueChangeRequestOf<Int64ValueChangeRequest, Int64ValueChangeRequestBase, std::int64_t>
{
};

} // namespace olvest::protocol
