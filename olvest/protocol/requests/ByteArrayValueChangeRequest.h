/*
 * Binds ValueChangeRequestOf to an array of signed bytes, each -128 to 127; the class body itself
 * adds nothing.
 */
#pragma once

#include "olvest_protocol/ByteArrayValueChangeRequestBase.h"

#include "olvest/protocol/requests/ValueChangeRequestOf.h"

namespace olvest::protocol {

class ByteArrayValueChangeRequest
    : public ValueChangeRequestOf<ByteArrayValueChangeRequest, ByteArrayValueChangeRequestBase,
                                  std::vector<std::int8_t>>
{
};

} // namespace olvest::protocol
