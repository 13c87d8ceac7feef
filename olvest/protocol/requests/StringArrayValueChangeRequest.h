/*
 * Binds the shared create function to a vector of strings, taken by const reference because a
 * vector is no scalar.
 */
#pragma once

#include "olvest_protocol/StringArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class StringArrayValueChangeRequest
    : public ValueChangeRequestOf<StringArrayValueChangeRequest, StringArrayValueChangeRequestBase,
                                  std::vector<base::core::String>>
{
};

} // namespace olvest::protocol
