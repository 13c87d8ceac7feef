/*
 * Binds the shared create function to a UUID, taken by const reference as a class type.
 */
#pragma once

#include "olvest_protocol/UUIDValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class UUIDValueChangeRequest
    : public ValueChangeRequestOf<UUIDValueChangeRequest, UUIDValueChangeRequestBase, base::core::UUID>
{
};

} // namespace olvest::protocol
