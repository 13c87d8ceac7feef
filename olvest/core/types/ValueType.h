#pragma once

#include "olvest/core/types/Type.h"

namespace olvest::core {

// The type of a value holder: an attribute or a relationship, whose "value" can be read and set.
// Named "value<" + the held type's name + ">". Two value types are equal when their held types are,
// and a value type is assignable exactly to the value types it equals.
class ValueType : public Type
{
public:
    class ValueAttributeDefinition;
    class SetValueOperationDefinition;

    explicit ValueType(Type* valueType);
    ~ValueType() override;

    // The value type of an attribute kind (int32, bool[], UUID, ...): one shared instance per kind,
    // created on first request. valueType must be one of the shared plain types.
    static ValueType* shared(Type* valueType);

    base::core::String toString() const override;
    bool isAssignableTo(const Type* target) const override { return equals(target); }
    bool equals(const Type* other) const override;
    // "string", the "value" attribute, then the "value" operation.
    void collectMembers(TypeMembers& members) const override;

    virtual base::core::SmartPtr<Type> getValueType() const { return valueType_; }
    virtual base::core::SmartPtr<TypeMemberDefinition> getValueAttribute() const;
    virtual base::core::SmartPtr<TypeMemberDefinition> getSetValueOperation() const;

private:
    base::core::SmartPtr<Type> valueType_;
    base::core::SmartPtr<TypeMemberDefinition> valueAttribute_;
    base::core::SmartPtr<TypeMemberDefinition> setValueOperation_;
};

// "list<" + element type + ">": assignable to a list whose element type this one's is assignable to.
class ListType : public Type
{
public:
    explicit ListType(Type* elementType) : elementType_(elementType) {}

    base::core::SmartPtr<Type> rebind(const void* first, const void* second) const override;
    base::core::String toString() const override;
    bool isAssignableTo(const Type* target) const override;
    bool equals(const Type* other) const override;

    virtual base::core::SmartPtr<Type> getElementType() const { return elementType_; }

private:
    base::core::SmartPtr<Type> elementType_;
};

// The type of an operation: "(" + the parameter type names, unseparated, + ") => " + return type.
// Assignable to a function type of as many parameters that each accept this one's (contravariant)
// and whose return type accepts this one's. Equal when the parameter types are the same instances.
class FunctionType : public Type
{
public:
    FunctionType(std::vector<base::core::SmartPtr<Type>> parameterTypes, Type* returnType);

    base::core::String toString() const override;
    bool isAssignableTo(const Type* target) const override;
    bool equals(const Type* other) const override;

    const std::vector<base::core::SmartPtr<Type>>& getParameterTypes() const noexcept
    {
        return parameterTypes_;
    }
    std::size_t getParameterCount() const noexcept { return parameterTypes_.size(); }
    // Null for an index out of range.
    base::core::SmartPtr<Type> getParameterType(std::size_t index) const;
    base::core::SmartPtr<Type> getReturnType() const { return returnType_; }

private:
    std::vector<base::core::SmartPtr<Type>> parameterTypes_;
    base::core::SmartPtr<Type> returnType_;
};

} // namespace olvest::core
