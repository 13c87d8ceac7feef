#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <vector>

namespace olvest::core {

class Expression;
class Type;

// A member that every value of a type offers (the "string" conversion, "value" of a value type,
// ...). Members are built by their types and are immutable.
class TypeMemberDefinition : public base::core::Object
{
public:
    virtual base::core::String getName() const = 0;
    virtual base::core::SmartPtr<Type> getType() const = 0;
    // A new expression applying the member to receiver, or null when none can be built.
    virtual base::core::SmartPtr<Expression> createAccess(Expression* receiver) const = 0;
};

using TypeMembers = std::vector<base::core::SmartPtr<TypeMemberDefinition>>;

// The type of the values a definition describes. Types are immutable and shared by all threads;
// toString answers the type's name. Assignability is asked of the source type
// (isAssignableFrom forwards to it).
class Type : public base::core::Object
{
public:
    // The "string" member of every type with a string conversion, new at each collectMembers; its
    // access is the owning type's createConvertToStringExpression.
    class StringAttributeDefinition;

    // The type itself; a list type rebinds its element type. Nothing passes arguments that matter.
    virtual base::core::SmartPtr<Type> rebind(const void* first, const void* second) const;
    // Whether a value of this type may be used where target is expected.
    virtual bool isAssignableTo(const Type* target) const = 0;
    virtual bool isAssignableFrom(const Type* source) const { return source->isAssignableTo(this); }
    virtual bool isInstantiable() const { return true; }
    virtual bool equals(const Type* other) const { return this == other; }
    // Appends the builtin members: "string" when there is a string conversion, then the type's own.
    virtual void collectMembers(TypeMembers& members) const;
    virtual bool hasStringConversion() const { return true; }
    // An expression yielding value as a string. Here: an illegal state, no expression.
    virtual base::core::SmartPtr<Expression>
    createConvertToStringExpression(Expression* value, TypeMemberDefinition* member) const;
    // The first member of that name, or null.
    virtual base::core::SmartPtr<TypeMemberDefinition> findMember(const base::core::String& name) const;
    // An expression yielding value as target. Here: an illegal state, no expression.
    virtual base::core::SmartPtr<Expression> createTypeConversion(Expression* value,
                                                                  const Type* target) const;
};

// A member provided by the framework, known by its name.
class BuiltinTypeMemberDefinition : public TypeMemberDefinition
{
public:
    explicit BuiltinTypeMemberDefinition(const base::core::String& name) : name_(name) {}

    base::core::String getName() const override { return name_; }

private:
    base::core::String name_;
};

class BuiltinTypeAttributeDefinition : public BuiltinTypeMemberDefinition
{
public:
    using BuiltinTypeMemberDefinition::BuiltinTypeMemberDefinition;
};

class Type::StringAttributeDefinition : public BuiltinTypeAttributeDefinition
{
public:
    explicit StringAttributeDefinition(const Type* owner);

    // The string type.
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<Expression> createAccess(Expression* receiver) const override;

private:
    base::core::SmartPtr<Type> owner_;
};

// A parameter of a builtin operation: its name and its type.
class BuiltinParameterDefinition : public base::core::Object
{
public:
    BuiltinParameterDefinition(const base::core::String& name, Type* type);
    ~BuiltinParameterDefinition() override;

    base::core::String getName() const { return name_; }
    base::core::SmartPtr<Type> getType() const { return type_; }

private:
    base::core::String name_;
    base::core::SmartPtr<Type> type_;
};

// A parameterised member: a name, a return type and typed parameters.
class BuiltinTypeOperationDefinition : public BuiltinTypeMemberDefinition
{
public:
    BuiltinTypeOperationDefinition(const base::core::String& name, Type* returnType);
    ~BuiltinTypeOperationDefinition() override;

    // A new function type of the parameter types and the return type.
    base::core::SmartPtr<Type> getType() const override;
    // "<return type> <name>(<type> <parameter>, ...)"; a parameter without type prints "null".
    base::core::String toString() const override;

    virtual void addParameter(const base::core::String& name, Type* type);
    virtual std::size_t getParameterCount() const { return parameters_.size(); }
    virtual base::core::SmartPtr<Type> getReturnType() const { return returnType_; }

private:
    base::core::SmartPtr<Type> returnType_;
    std::vector<base::core::SmartPtr<BuiltinParameterDefinition>> parameters_;
};

} // namespace olvest::core
