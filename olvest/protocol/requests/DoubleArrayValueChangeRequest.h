/*
 * Binds ValueChangeRequestOf to an array of doubles; the class only names the combination and
 * inherits all its behaviour.
 */
#pragma once

#include "olvest_protocol/DoubleArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class DoubleArrayValueChangeRequest
    : public ValueChangeRequestOf<DoubleArrayValueChangeRequest, DoubleArrayValueChangeRequestBase,
                                  std::vector<double>>
{
};

} // namespace olvest::protocol
