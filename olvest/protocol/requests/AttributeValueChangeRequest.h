#pragma once

#include "olvest_protocol/AttributeValueChangeRequestBase.h"

namespace olvest::protocol {

// The new value of one attribute. The typed subclasses differ only in their "value" member, so one
// application serves them all: the target attribute must be of the value's kind, and the value goes
// through the definition's setValueThroughObject (the owner's apply operation; nothing recorded).
class AttributeValueChangeRequest : public AttributeValueChangeRequestBase
{
public:
    // The model object's text, then "objectId = <id> attributeId = <id>".
    base::core::String toString() const override;
    void applyToMember(ClientOrServer& context, core::Member& member) override;
};

} // namespace olvest::protocol
