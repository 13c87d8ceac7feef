/*
 * Binds the shared create function to a single string, taken by const reference as a class type.
 */
#pragma once

#include "olvest_protocol/StringValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class StringValueChangeRequest
    : public ValueChangeRequestOf<StringValueChangeRequest, StringValueChangeRequestBase, base::core::String>
{
};

} // namespace olvest::protocol
