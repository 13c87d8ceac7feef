#pragma once

#include "olvest/core/members/Member.h"
#include "olvest/core/operations/OperationDefinition.h"

namespace olvest::core {

// The handle of an operation on one object: invokes the definition with its owner.
class Operation : public Member
{
public:
    Operation(ModelObject* owner, OperationDefinition* definition) : Member(owner, definition) {}

    OperationDefinition* getDefinition() const override
    {
        return static_cast<OperationDefinition*>(Member::getDefinition());
    }
    virtual base::core::SmartPtr<Type> getType() const { return getDefinition()->getType(); }
    // The definition's invoke with the owner; the result is null for every schema operation.
    virtual base::core::SmartPtr<base::core::Object> invoke(const OperationArguments& arguments) const
    {
        return getDefinition()->invoke(getOwner(), arguments);
    }
};

} // namespace olvest::core
