#pragma once

#include "olvest/core/definitions/Definition.h"

namespace olvest::core {

class MemberDefinition;
class OperationDefinition;

// One parameter of an operation, in declaration order. Parameters have no member id. Generated
// parameter classes answer getType.
class ParameterDefinition : public DefinitionWithType
{
public:
    explicit ParameterDefinition(const base::core::String& name) : DefinitionWithType(name) {}

    // The operation's module.
    ModuleDefinition* getModule() const override;
    virtual OperationDefinition* getOperation() const;

    // Called by OperationDefinition::addParameter.
    void setOperation(MemberDefinition* operation) noexcept { operation_ = operation; }

private:
    MemberDefinition* operation_ = nullptr;
};

} // namespace olvest::core
