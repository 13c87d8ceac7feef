/*
 * Answers type questions about one class by asking its class definition; a target that is null or
 * not a class type is simply not assignable.
 */
#include "olvest/core/types/ClassType.h"

#include "olvest/core/definitions/ClassDefinition.h"

namespace olvest::core {

base::core::String ClassType::toString() const
{
    return classDefinition_->getQualifiedName();
}

bool ClassType::isAssignableTo(const Type* target) const
{
    auto* other = dynamic_cast<const ClassType*>(target);
    return other && classDefinition_->isSubclassOf(other->classDefinition_);
}

bool ClassType::isInstantiable() const
{
    return !classDefinition_->isAbstract();
}

} // namespace olvest::core
