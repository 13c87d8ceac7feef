#pragma once

#include "olvest_protocol/ProtocolValueBase.h"

#include "olvest/protocol/ClientOrServer.h"

namespace olvest::protocol {

// A framework value carried across an object-protocol connection: boxed numbers, bools, texts and
// UUIDs, arrays, enumeration values, model objects, lists of values, or nothing. Built whole, never
// changed afterwards; used on the endpoint's object-manager thread.
class ProtocolValue : public ProtocolValueBase
{
public:
    // The protocol value of value (null gives a null value). A value of no convertible kind (a
    // bool vector among them) is reported as an illegal state; when the report returns, null.
    static base::core::SmartPtr<ProtocolValue> createForValue(base::core::Object* value,
                                                              ClientOrServer& context);

    // The framework value this stands for: a new box or vector, the shared bool box, the context's
    // object or enumeration value; null for the null and void values. An unknown object id or
    // unreadable object data is reported; when the report returns, null.
    base::core::SmartPtr<base::core::Object> toValue(ClientOrServer& context) const;
};

} // namespace olvest::protocol
