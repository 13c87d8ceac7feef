#pragma once

#include "olvest_protocol/EnumValueChangeRequestBase.h"

namespace olvest::protocol {

// The change of an enumeration attribute: the new value travels as its value id.
class EnumValueChangeRequest : public EnumValueChangeRequestBase
{
public:
    static base::core::SmartPtr<EnumValueChangeRequest> create(std::int32_t objectId, std::int32_t propertyId,
                                                               std::int32_t enumValueId);
};

} // namespace olvest::protocol
