/*
 * Builds enumeration change requests from three plain ids; none is checked here, so a wrong one
 * shows only on applying.
 */
#include "olvest/protocol/requests/EnumValueChangeRequest.h"

namespace olvest::protocol {

base::core::SmartPtr<EnumValueChangeRequest>
EnumValueChangeRequest::create(std::int32_t objectId, std::int32_t propertyId, std::int32_t enumValueId)
{
    auto request = newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(propertyId);
    request->setEnumValueId(enumValueId);
    return request;
}

} // namespace olvest::protocol
