#include "olvest_protocol/SetPointerValueToNullChangeRequest.h"
#include "olvest_protocol/SetPointerValueToObjectChangeRequest.h"

namespace olvest::protocol {

base::core::SmartPtr<SetPointerValueToObjectChangeRequest>
SetPointerValueToObjectChangeRequest::create(std::int32_t objectId, std::int32_t propertyId, std::int32_t toObjectId)
{
    auto request = newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(propertyId);
    request->setToObjectId(toObjectId);
    return request;
}

base::core::SmartPtr<SetPointerValueToNullChangeRequest>
SetPointerValueToNullChangeRequest::create(std::int32_t objectId, std::int32_t propertyId)
{
    auto request = newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(propertyId);
    return request;
}

} // namespace olvest::protocol
