/*
 * Binds ValueChangeRequestOf to a single double; the empty body leaves all behaviour to the bases.
 */
#pragma once

#include "olvest_protocol/DoubleValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class DoubleValueChangeRequest
    : public ValueChangeRequestOf<DoubleValueChangeRequest, DoubleValueChangeRequestBase, double>
{
};

} // namespace olvest::protocol
