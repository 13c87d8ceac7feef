/*
 * Binds ValueChangeRequestOf to one 32-bit signed integer; the empty body leaves behaviour to the
 * bases.
 */
#pragma once

#include "olvest_protocol/Int32ValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class Int32ValueChangeRequest
    : public ValueChangeRequestOf<Int32ValueChangeRequest, Int32ValueChangeRequestBase, std::int32_t>
{
};

} // namespace olvest::protocol
