/*
 * Builds the types of value holders, lists and operations, and works out their names, equality and
 * assignability by asking the types they wrap. A value type makes its two member definitions in
 * its constructor and hands out those same objects from then on; their createAccess turns a
 * receiver into the expression that reads or sets the value. Comparisons start with a dynamic_cast
 * of the other type, so another class or a null pointer gives false.
 */
#include "olvest/core/types/ValueType.h"

#include "olvest/core/types/MemberAccess.h"
#include "olvest/core/types/PrimitiveTypes.h"

#include "base/core/StringBuilder.h"

#include <map>
#include <mutex>

namespace olvest::core {

// "value" of a value type: reads the held value.
class ValueType::ValueAttributeDefinition : public BuiltinTypeAttributeDefinition
{
public:
    explicit ValueAttributeDefinition(Type* valueType)
        : BuiltinTypeAttributeDefinition("value"), valueType_(valueType)
    {
    }

    base::core::SmartPtr<Type> getType() const override { return valueType_; }
    base::core::SmartPtr<Expression> createAccess(Expression* receiver) const override
    {
        return base::core::makeCounted<GetValueExpression>(receiver,
                                                           const_cast<ValueAttributeDefinition*>(this));
    }

private:
    base::core::SmartPtr<Type> valueType_;
};

// "value" operation of a value type: one parameter "value" of the held type, no result.
class ValueType::SetValueOperationDefinition : public BuiltinTypeOperationDefinition
{
public:
    explicit SetValueOperationDefinition(Type* valueType)
        : BuiltinTypeOperationDefinition("value", VoidType::instance()), valueType_(valueType)
    {
        addParameter("value", valueType);
    }

    base::core::SmartPtr<Expression> createAccess(Expression* receiver) const override
    {
        return base::core::makeCounted<SetValueExpression>(receiver,
                                                           const_cast<SetValueOperationDefinition*>(this));
    }

private:
    base::core::SmartPtr<Type> valueType_;
};

ValueType::ValueType(Type* valueType)
    : valueType_(valueType), valueAttribute_(new ValueAttributeDefinition(valueType)),
      setValueOperation_(new SetValueOperationDefinition(valueType))
{
}

ValueType::~ValueType() = default;

ValueType* ValueType::shared(Type* valueType)
{
    // Attribute definitions of every thread ask for these; each is made once and kept.
    static std::mutex mutex;
    // The map is never deleted, so it stays usable while other static objects are destroyed at
    // exit. Its key is the address: two equal but separate Type objects would get an entry each.
    static auto* types = new std::map<const Type*, ValueType*>();
    // Lookup and construction happen under one lock, so two threads asking for the same new type
    // cannot both create it.
    std::lock_guard<std::mutex> lock(mutex);
    // A new key starts with a null slot, and the reference lets the code below fill it in place.
    // If the constructor throws, the slot stays null and the next call tries again.
    ValueType*& type = (*types)[valueType];
    if (!type) {
        type = new ValueType(valueType);
        // This count belongs to the map, whose raw pointer would dangle once the last caller
        // released the type.
        type->addReference();
    }
    return type;
}

base::core::String ValueType::toString() const
{
    base::core::StringBuilder text("value<");
    text.appendString(valueType_ ? valueType_->toString() : base::core::String("null"));
    text.appendChar('>');
    return text.toString();
}

bool ValueType::equals(const Type* other) const
{
    auto* value = dynamic_cast<const ValueType*>(other);
    // A value type that holds null equals nothing, not even itself.
    return value && value->valueType_ && valueType_ && value->valueType_->equals(valueType_.get());
}

void ValueType::collectMembers(TypeMembers& members) const
{
    Type::collectMembers(members);
    members.push_back(valueAttribute_);
    members.push_back(setValueOperation_);
}

base::core::SmartPtr<TypeMemberDefinition> ValueType::getValueAttribute() const
{
    return valueAttribute_;
}

base::core::SmartPtr<TypeMemberDefinition> ValueType::getSetValueOperation() const
{
    return setValueOperation_;
}

base::core::SmartPtr<Type> ListType::rebind(const void* first, const void* second) const
{
    // The temporary from the inner rebind lives until the end of the full expression, so the
    // element type is still there while the new list's constructor takes hold of it.
    return base::core::makeCounted<ListType>(elementType_->rebind(first, second).get());
}

base::core::String ListType::toString() const
{
    base::core::StringBuilder text("list<");
    text.appendString(elementType_->toString());
    text.appendChar('>');
    return text.toString();
}

bool ListType::isAssignableTo(const Type* target) const
{
    auto* list = dynamic_cast<const ListType*>(target);
    // Nested lists recurse: for list<list<A>> against list<list<B>> the answer is that of A
    // against B.
    return list && elementType_->isAssignableTo(list->elementType_.get());
}

bool ListType::equals(const Type* other) const
{
    auto* list = dynamic_cast<const ListType*>(other);
    return list && elementType_->equals(list->elementType_.get());
}

FunctionType::FunctionType(std::vector<base::core::SmartPtr<Type>> parameterTypes, Type* returnType)
    : parameterTypes_(std::move(parameterTypes)), returnType_(returnType)
{
}

base::core::String FunctionType::toString() const
{
    base::core::StringBuilder text("(");
    for (const auto& parameter : parameterTypes_)
        text.appendString(parameter ? parameter->toString() : base::core::String("null"));
    text.append(") => ");
    text.appendString(returnType_ ? returnType_->toString() : base::core::String("null"));
    return text.toString();
}

bool FunctionType::isAssignableTo(const Type* target) const
{
    auto* function = dynamic_cast<const FunctionType*>(target);
    if (!function || function->parameterTypes_.size() != parameterTypes_.size())
        return false;
    for (std::size_t i = 0; i < parameterTypes_.size(); ++i) {
        const Type* mine = parameterTypes_[i].get();
        const Type* theirs = function->parameterTypes_[i].get();
        // Parameters are checked in the opposite direction to the return type: a function taking a
        // base type can stand in for one taking a derived type, not the reverse. A null parameter
        // on either side refuses the assignment.
        if (!mine || !theirs || !mine->isAssignableFrom(theirs))
            return false;
    }
    return returnType_ && function->returnType_ && returnType_->isAssignableTo(function->returnType_.get());
}

bool FunctionType::equals(const Type* other) const
{
    auto* function = dynamic_cast<const FunctionType*>(other);
    if (!function || function->parameterTypes_.size() != parameterTypes_.size())
        return false;
    for (std::size_t i = 0; i < parameterTypes_.size(); ++i) {
        // Two null parameters at the same position count as the same here, unlike in
        // isAssignableTo.
        if (parameterTypes_[i] != function->parameterTypes_[i])
            return false;
    }
    return returnType_ && function->returnType_ && returnType_->equals(function->returnType_.get());
}

base::core::SmartPtr<Type> FunctionType::getParameterType(std::size_t index) const
{
    return index < parameterTypes_.size() ? parameterTypes_[index] : nullptr;
}

} // namespace olvest::core
