#pragma once

#include "olvest/core/types/Type.h"

namespace olvest::core {

class ClassDefinition;

// The type of the objects of one class. Owned by its class, which it points back to uncounted.
class ClassType : public Type
{
public:
    explicit ClassType(ClassDefinition* classDefinition) noexcept : classDefinition_(classDefinition) {}

    // The class's qualified name.
    base::core::String toString() const override;
    // True for a class type of this class or of one of its superclasses.
    bool isAssignableTo(const Type* target) const override;
    bool isInstantiable() const override;
    bool hasStringConversion() const override { return false; }

    ClassDefinition* getClassDefinition() const noexcept { return classDefinition_; }

private:
    ClassDefinition* classDefinition_;
};

} // namespace olvest::core
