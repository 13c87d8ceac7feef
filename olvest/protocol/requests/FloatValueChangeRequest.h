/*
 * Binds ValueChangeRequestOf to a single float; the empty body leaves all behaviour to the bases.
 */
#pragma once

#include "olvest_protocol/FloatValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class FloatValueChangeRequest
    : public ValueChangeRequestOf<FloatValueChangeRequest, FloatValueChangeRequestBase, float>
{
};

} // namespace olvest::protocol
