/*
 * Gives callers an object for one attribute of one model object, pairing the owner with the shared
 * definition that does the work. Each layer narrows the definition's type: the general handle
 * offers boxed access, the numeric one adds limits, and the typed template adds unboxed values.
 * The handles here add no fields, so values stay with the owner and definition.
 */
#pragma once

#include "olvest/core/BoolAttributeDefinition.h"
#include "olvest/core/DoubleAttributeDefinition.h"
#include "olvest/core/FloatAttributeDefinition.h"
#include "olvest/core/Int32AttributeDefinition.h"
#include "olvest/core/Int64AttributeDefinition.h"
#include "olvest/core/Member.h"
#include "olvest/core/StringAttributeDefinition.h"
#include "olvest/core/UUIDAttributeDefinition.h"

namespace olvest::core {

// The handle of an attribute: forwards to the definition with the owner object.
class Attribute : public Property
{
public:
    Attribute(ModelObject* owner, AttributeDefinition* definition) : Property(owner, definition) {}

    // Overridden with a narrower return type to spare callers a cast. The unchecked cast holds
    // because the constructor accepts nothing but an AttributeDefinition.
    AttributeDefinition* getDefinition() const override
    {
        return static_cast<AttributeDefinition*>(Property::getDefinition());
    }
    // The handle's class name, then "[value=", the boxed value's text and "]".
    base::core::String toString() const override;

    // True for an attribute handle of the same definition object and the same owner.
    virtual bool isSameProperty(const ModelElement* element) const;
    virtual void addValueListener(ValueListener* listener) const;
    virtual base::core::SmartPtr<base::core::Object> getBoxedValue() const;
    // Asked of the definition without the owner, so handles that share a definition get their
    // answer from the same place.
    virtual bool isBuiltIn() const { return getDefinition()->isBuiltIn(); }
    virtual bool isChangeable() const { return getDefinition()->isChangeable(); }
    virtual void removeValueListener(ValueListener* listener) const;
    virtual void setBoxedValue(base::core::Object* box) const;
};

// Adds the limits as boxed numbers, so a caller can read them without knowing whether the kind is
// integral or floating.
class NumericAttribute : public Attribute
{
public:
    NumericAttribute(ModelObject* owner, NumericAttributeDefinition* definition)
        : Attribute(owner, definition)
    {
    }

    NumericAttributeDefinition* getDefinition() const override
    {
        return static_cast<NumericAttributeDefinition*>(Attribute::getDefinition());
    }
    virtual base::core::SmartPtr<base::core::Number> getMaximum() const
    {
        return getDefinition()->getMaximum();
    }
    virtual base::core::SmartPtr<base::core::Number> getMinimum() const
    {
        return getDefinition()->getMinimum();
    }
};

// The typed value operations of a scalar handle over its definition kind.
template <class Definition, class Base> class TypedAttribute : public Base
{
public:
    using ValueType = typename Definition::ValueType;

    // Definition must convert to the pointer type that Base takes, as Int32AttributeDefinition
    // does to NumericAttributeDefinition.
    TypedAttribute(ModelObject* owner, Definition* definition) : Base(owner, definition) {}

    // The Base:: qualifier is essential: an unqualified call would dispatch back to this override
    // and recurse without end.
    Definition* getDefinition() const override { return static_cast<Definition*>(Base::getDefinition()); }
    // getOwner needs this-> because it comes from a base that depends on the template parameter
    // and is looked up only at instantiation.
    virtual ValueType getValue() const { return getDefinition()->getValue(this->getOwner()); }
    virtual void setValue(const ValueType& value) const
    {
        getDefinition()->setValue(this->getOwner(), value);
    }
    // Kept apart from setValue so that the definition can treat the two routes differently; the
    // handle checks nothing itself.
    virtual void setValueThroughObject(const ValueType& value) const
    {
        getDefinition()->setValueThroughObject(this->getOwner(), value);
    }
};

// For example, getValue here calls Int32AttributeDefinition::getValue with the owner, while
// getMaximum comes from NumericAttribute.
class Int32Attribute : public TypedAttribute<Int32AttributeDefinition, NumericAttribute>
{
public:
    using TypedAttribute::TypedAttribute;
};

class Int64Attribute : public TypedAttribute<Int64AttributeDefinition, NumericAttribute>
{
public:
    using TypedAttribute::TypedAttribute;
};

class FloatAttribute : public TypedAttribute<FloatAttributeDefinition, NumericAttribute>
{
public:
    using TypedAttribute::TypedAttribute;
};

class DoubleAttribute : public TypedAttribute<DoubleAttributeDefinition, NumericAttribute>
{
public:
    using TypedAttribute::TypedAttribute;
};

// Built directly on Attribute, so it has typed values but no minimum or maximum.
class BoolAttribute : public TypedAttribute<BoolAttributeDefinition, Attribute>
{
public:
    using TypedAttribute::TypedAttribute;
};

// String and base::core::UUID handles reach their values through the boxed operations only.
class StringAttribute : public Attribute
{
public:
    // The parameter type restricts what can be passed in, but getDefinition is not overridden and
    // still returns a plain AttributeDefinition.
    StringAttribute(ModelObject* owner, StringAttributeDefinition* definition) : Attribute(owner, definition)
    {
    }
};

class UUIDAttribute : public Attribute
{
public:
    UUIDAttribute(ModelObject* owner, UUIDAttributeDefinition* definition) : Attribute(owner, definition) {}
};

} // namespace olvest::core
