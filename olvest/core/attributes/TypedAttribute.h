/*
 * Gives each attribute kind a handle that ties one model object to one definition, so a caller can
 * read or change the value without naming either again. The classes here add no fields: each call
 * fetches the definition through getDefinition and passes it the owner, so the definition decides
 * what a setter does or refuses. A kind names the base of its handle through K::HandleBase, and
 * the macro at the end makes one named class per kind.
 */
#pragma once

#include "olvest/core/attributes/ArrayAttributeDefinition.h"
#include "olvest/core/attributes/Attribute.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/attributes/UUIDAttributeDefinition.h"

namespace olvest::core {

// The handle of a numeric attribute: its limits too.
class NumericAttribute : public Attribute
{
public:
    NumericAttribute(ModelObject* owner, NumericAttributeDefinition* definition)
        : Attribute(owner, definition)
    {
    }

    // Narrows the return type so that callers reach the limits without a cast. The static_cast
    // holds because the constructor accepts nothing but a NumericAttributeDefinition.
    NumericAttributeDefinition* getDefinition() const override
    {
        return static_cast<NumericAttributeDefinition*>(Attribute::getDefinition());
    }
    // Null when the attribute has no upper limit.
    virtual base::core::SmartPtr<base::core::Number> getMaximum() const
    {
        return getDefinition()->getMaximum();
    }
    virtual base::core::SmartPtr<base::core::Number> getMinimum() const
    {
        return getDefinition()->getMinimum();
    }
};

// The handle of an attribute of kind K: the typed value operations over its definition.
template <class K> class TypedAttribute : public K::HandleBase
{
public:
    using Definition = typename K::Definition;
    using ResultType = typename TypedAttributeDefinition<K>::ResultType;
    using ParameterType = typename TypedAttributeDefinition<K>::ParameterType;

    TypedAttribute(ModelObject* owner, Definition* definition) : K::HandleBase(owner, definition) {}

    // The qualified call is needed: a plain getDefinition() would call this override again without
    // end. K::Definition must derive from the class that the base's getDefinition returns, or the
    // override does not compile.
    Definition* getDefinition() const override
    {
        return static_cast<Definition*>(K::HandleBase::getDefinition());
    }
    // Reads the owner's field on each call, so a handle also shows changes made after it was
    // created.
    virtual ResultType getValue() const { return getDefinition()->getValue(this->getOwner()); }
    // Const because the handle stays the same; it is the owner that changes.
    virtual void setValue(ParameterType value) const { getDefinition()->setValue(this->getOwner(), value); }
    virtual void setValueThroughObject(ParameterType value) const
    {
        getDefinition()->setValueThroughObject(this->getOwner(), value);
    }
};

// One handle class per kind, so that a handle prints as its kind ("Int32Attribute[value=5]").
#define OLVEST_ATTRIBUTE_HANDLE(Name)                                                                        \
    class Name##Attribute : public TypedAttribute<Name##Kind>                                                \
    {                                                                                                        \
    public:                                                                                                  \
        using TypedAttribute::TypedAttribute;                                                                \
    };

// The same sixteen kinds are instantiated in TypedAttributeDefinition.cpp; a new kind needs a line
// in both places.
OLVEST_ATTRIBUTE_HANDLE(Bool)
OLVEST_ATTRIBUTE_HANDLE(Int32)
OLVEST_ATTRIBUTE_HANDLE(Int64)
OLVEST_ATTRIBUTE_HANDLE(Float)
OLVEST_ATTRIBUTE_HANDLE(Double)
OLVEST_ATTRIBUTE_HANDLE(String)
OLVEST_ATTRIBUTE_HANDLE(UUID)
OLVEST_ATTRIBUTE_HANDLE(Enum)
OLVEST_ATTRIBUTE_HANDLE(ByteArray)
OLVEST_ATTRIBUTE_HANDLE(Int16Array)
OLVEST_ATTRIBUTE_HANDLE(Int32Array)
OLVEST_ATTRIBUTE_HANDLE(Int64Array)
OLVEST_ATTRIBUTE_HANDLE(FloatArray)
OLVEST_ATTRIBUTE_HANDLE(DoubleArray)
OLVEST_ATTRIBUTE_HANDLE(StringArray)
OLVEST_ATTRIBUTE_HANDLE(BoolArray)

#undef OLVEST_ATTRIBUTE_HANDLE

} // namespace olvest::core
