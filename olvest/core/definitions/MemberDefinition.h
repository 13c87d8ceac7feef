#pragma once

#include "olvest/core/definitions/Definition.h"
#include "olvest/core/definitions/MemberKind.h"

#include <cstdint>

namespace olvest::core {

class ClassDefinition;
class Member;
class ModelObject;
class OperationDefinition;

// Base of attribute, relationship and operation definitions. Every class holds its own instance of
// every member it has, inherited ones included: the owner is the class that holds this instance,
// the declaring class the one whose schema declares the member. Member ids are unique within a
// class; unrelated classes may reuse them.
class MemberDefinition : public DefinitionWithType
{
public:
    MemberDefinition(const base::core::String& name, std::int32_t memberId, ClassDefinition* declaringClass)
        : DefinitionWithType(name), memberId_(memberId), declaringClass_(declaringClass)
    {
    }

    // The owner class's module; null before the member is added to a class.
    ModuleDefinition* getModule() const override;

    virtual std::int32_t getMemberId() const { return memberId_; }
    virtual ClassDefinition* getOwnerClass() const { return ownerClass_; }
    // Given when the member is built (resolved once, not looked up per call).
    virtual ClassDefinition* getDeclaringClass() const { return declaringClass_; }
    virtual MemberKind getMemberKind() const = 0;
    // This member as an operation, or null for attributes and relationships.
    virtual OperationDefinition* asOperation() { return nullptr; }
    // A handle binding this member to object: a new one per call, except that relationships hand
    // out the handle embedded in their owner.
    virtual base::core::SmartPtr<Member> createMember(ModelObject* object) const = 0;

    // True for this very definition, or for a definition of a related class (one is the other or
    // a subclass of it) with the same member id, or the same name when this id is 0.
    bool isSameMember(const MemberDefinition* other) const;

    // Called by ClassDefinition::addMemberDefinition.
    void setOwnerClass(ClassDefinition* ownerClass) noexcept { ownerClass_ = ownerClass; }

private:
    ClassDefinition* ownerClass_ = nullptr;
    std::int32_t memberId_;
    ClassDefinition* declaringClass_;
};

} // namespace olvest::core
