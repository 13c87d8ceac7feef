/*
 * Binds ValueChangeRequestOf to std::vector<bool>, whose elements are reached through proxies, not
 * bool references; the class adds nothing.
 */
#pragma once

#include "olvest_protocol/BoolArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class BoolArrayValueChangeRequest
    : public ValueChangeRequestOf<BoolArrayValueChangeRequest, BoolArrayValueChangeRequestBase,
                                  std::vector<bool>>
{
};

} // namespace olvest::protocol
