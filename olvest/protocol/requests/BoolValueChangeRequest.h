/*
 * Binds ValueChangeRequestOf to a single bool; all behaviour is inherited, the body being empty.
 */
#pragma once

#include "olvest_protocol/BoolValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class BoolValueChangeRequest
    : public ValueChangeRequestOf<BoolValueChangeRequest, BoolValueChangeRequestBase, bool>
{
};

} // namespace olvest::protocol
