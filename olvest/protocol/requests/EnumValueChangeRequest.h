#pragma once

#include "olvest_protocol/EnumValueChangeRequestBase.h"

namespace olvest::protocol {

// The change of an enumeration attribute: the new value travels as its value id.
class EnumValueChangeRequest : public EnumValueChangeRequestBase
{
public:
    static base::core::SmartPtr<EnumValueChangeRequest> create(std::int32_t objectId, std::int32_t propertyId,
                                                               std::int32_t enumValueId);

    // Stores the value of the attribute's enumeration with id enum_value_id; an unknown id is
    // reported.
    void applyToMember(ClientOrServer& context, core::Member& member) override;
};

} // namespace olvest::protocol
