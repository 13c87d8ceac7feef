/*
 * Supplies the default behaviour of types and the framework's own member and operation
 * definitions. findMember collects a type's members and returns the first match, and createAccess
 * on that member builds the expression. For the "string" member this leads back to the owning
 * type's createConvertToStringExpression, so a type changes its string conversion by overriding
 * that one method. The two conversion methods defaulted here report an illegal state and, if the
 * report returns, give null.
 */
#include "olvest/core/types/Type.h"

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/types/Expression.h"
#include "olvest/core/types/PrimitiveTypes.h"
#include "olvest/core/types/ValueType.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

base::core::SmartPtr<Type> Type::rebind(const void*, const void*) const
{
    return base::core::SmartPtr<Type>(const_cast<Type*>(this));
}

void Type::collectMembers(TypeMembers& members) const
{
    // Overrides call this version first and append afterwards, which keeps "string" at the front
    // of the list.
    if (hasStringConversion())
        members.emplace_back(new StringAttributeDefinition(this));
}

base::core::SmartPtr<Expression> Type::createConvertToStringExpression(Expression*,
                                                                       TypeMemberDefinition*) const
{
    base::core::StringBuilder text;
    text.appendString(toString());
    text.append(" should override createConvertToStringExpression");
    static ReportSite site{"Type", __LINE__};
    reportIllegalState(text.toString(), site);
    return nullptr;
}

base::core::SmartPtr<TypeMemberDefinition> Type::findMember(const base::core::String& name) const
{
    // The list is built anew for each lookup. The returned SmartPtr keeps the member alive after
    // the list is gone, and order decides between members of the same name.
    TypeMembers members;
    collectMembers(members);
    for (const auto& member : members) {
        if (member->getName() == name)
            return member;
    }
    return nullptr;
}

base::core::SmartPtr<Expression> Type::createTypeConversion(Expression*, const Type* target) const
{
    base::core::StringBuilder text;
    text.appendString(toString());
    text.append(" needs to override createTypeConversion to convert to ");
    text.appendString(target ? target->toString() : base::core::String("null"));
    static ReportSite site{"Type", __LINE__};
    reportIllegalState(text.toString(), site);
    return nullptr;
}

// The member holds a reference to its type, so it stays usable after the caller lets the type go.
// A type must not store this member in itself: the two would keep each other alive for good.
Type::StringAttributeDefinition::StringAttributeDefinition(const Type* owner)
    : BuiltinTypeAttributeDefinition("string"), owner_(const_cast<Type*>(owner))
{
}

base::core::SmartPtr<Type> Type::StringAttributeDefinition::getType() const
{
    return base::core::SmartPtr<Type>(StringType::instance());
}

base::core::SmartPtr<Expression> Type::StringAttributeDefinition::createAccess(Expression* receiver) const
{
    return owner_->createConvertToStringExpression(receiver, const_cast<StringAttributeDefinition*>(this));
}

BuiltinParameterDefinition::BuiltinParameterDefinition(const base::core::String& name, Type* type)
    : name_(name), type_(type)
{
}

BuiltinParameterDefinition::~BuiltinParameterDefinition() = default;

BuiltinTypeOperationDefinition::BuiltinTypeOperationDefinition(const base::core::String& name,
                                                               Type* returnType)
    : BuiltinTypeMemberDefinition(name), returnType_(returnType)
{
}

BuiltinTypeOperationDefinition::~BuiltinTypeOperationDefinition() = default;

base::core::SmartPtr<Type> BuiltinTypeOperationDefinition::getType() const
{
    // Built on each call from the parameters added so far, so two calls give separate instances
    // and a later addParameter shows only in later results.
    std::vector<base::core::SmartPtr<Type>> parameterTypes;
    for (const auto& parameter : parameters_)
        parameterTypes.push_back(parameter->getType());
    return base::core::makeCounted<FunctionType>(std::move(parameterTypes), returnType_.get());
}

base::core::String BuiltinTypeOperationDefinition::toString() const
{
    base::core::StringBuilder text;
    text.appendString(returnType_ ? returnType_->toString() : base::core::String("null"));
    text.appendChar(' ');
    text.appendString(getName());
    text.appendChar('(');
    // The separator goes before each parameter except the first. A void operation "value" with an
    // int32 parameter "value" prints as "void value(int32 value)", and one without parameters ends
    // in "()".
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (i > 0)
            text.append(", ");
        auto type = parameters_[i]->getType();
        text.appendString(type ? type->toString() : base::core::String("null"));
        text.appendChar(' ');
        text.appendString(parameters_[i]->getName());
    }
    text.appendChar(')');
    return text.toString();
}

void BuiltinTypeOperationDefinition::addParameter(const base::core::String& name, Type* type)
{
    parameters_.emplace_back(new BuiltinParameterDefinition(name, type));
}

} // namespace olvest::core
