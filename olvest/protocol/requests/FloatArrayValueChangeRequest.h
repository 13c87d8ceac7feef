/*
 * Binds ValueChangeRequestOf to an array of floats; the class only names the combination and
 * inherits all its behaviour.
 */
#pragma once

#include "olvest_protocol/FloatArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class FloatArrayValueChangeRequest
    : public ValueChangeRequestOf<FloatArrayValueChangeRequest, FloatArrayValueChangeRequestBase,
                                  std::vector<float>>
{
};

} // namespace olvest::protocol
