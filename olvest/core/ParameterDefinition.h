#pragma once

#include "olvest/core/Definition.h"

namespace olvest::core {

class OperationDefinition;

// One parameter of an operation, in declaration order. Parameters have no member id. Generated
// parameter classes answer getType; BuiltinParameterDefinition keeps a type of its own.
class ParameterDefinition : public DefinitionWithType
{
public:
    explicit ParameterDefinition(const base::core::String& name) : DefinitionWithType(name) {}

    // The operation's module.
    ModuleDefinition* getModule() const override;
    virtual OperationDefinition* getOperation() const { return operation_; }

    // Called by OperationDefinition::addParameter.
    void setOperation(OperationDefinition* operation) noexcept { operation_ = operation; }

private:
    OperationDefinition* operation_ = nullptr;
};

// A parameter of a builtin type operation, with its type.
class BuiltinParameterDefinition : public ParameterDefinition
{
public:
    BuiltinParameterDefinition(const base::core::String& name, Type* type);
    ~BuiltinParameterDefinition() override;

    base::core::SmartPtr<Type> getType() const override;

private:
    base::core::SmartPtr<Type> type_;
};

} // namespace olvest::core
