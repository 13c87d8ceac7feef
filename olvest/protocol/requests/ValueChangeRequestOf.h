#pragma once

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <type_traits>

namespace olvest::protocol {

// The creating function of a typed value change request Self, written once for every value type:
// Self derives from this, and this from Self's generated base, which holds the value field.
template <class Self, class Base, class Value> class ValueChangeRequestOf : public Base
{
public:
    using Parameter = std::conditional_t<std::is_scalar_v<Value>, Value, const Value&>;

    // A new request telling that the attribute propertyId of the object objectId now holds value.
    static base::core::SmartPtr<Self> create(std::int32_t objectId, std::int32_t propertyId, Parameter value)
    {
        base::core::SmartPtr<Self> request = Base::newInstance();
        request->setObjectId(objectId);
        request->setPropertyId(propertyId);
        request->setValue(value);
        return request;
    }
};

} // namespace olvest::protocol
