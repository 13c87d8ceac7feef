/*
 * Answers a parameter's module and operation through the back link that setOperation stores, or
 * null while that link is unset.
 */
#include "olvest/core/operations/ParameterDefinition.h"

#include "olvest/core/definitions/MemberDefinition.h"

namespace olvest::core {

ModuleDefinition* ParameterDefinition::getModule() const
{
    return operation_ ? operation_->getModule() : nullptr;
}

OperationDefinition* ParameterDefinition::getOperation() const
{
    return operation_ ? operation_->asOperation() : nullptr;
}

} // namespace olvest::core
