#pragma once

#include "olvest/core/BoolAttributeDefinition.h"
#include "olvest/core/DoubleAttributeDefinition.h"
#include "olvest/core/FloatAttributeDefinition.h"
#include "olvest/core/Int32AttributeDefinition.h"
#include "olvest/core/Int64AttributeDefinition.h"
#include "olvest/core/StringAttributeDefinition.h"
#include "olvest/core/UUIDAttributeDefinition.h"

#include <type_traits>
#include <utility>

namespace olvest::core {

// The value operations of a generated attribute definition, so that generated classes only name
// their facts. Definition is the framework kind (Int32AttributeDefinition, ...); field is the data
// member of Owner (the generated XBase) that holds the value, of any width the kind converts to
// (getValue widens, setValueRaw narrows); apply is Owner's operation that takes a value from the
// application (it stores when the value differs; engine classes override it). Without apply the
// attribute is not changeable and both setters keep the framework's report.
//
//   class ArmAttributeDefinition : public AttributeField<BoolAttributeDefinition, TrackBase,
//                                                        &TrackBase::arm_, &TrackBase::applyArm>
//
// The generated class adds getDeclaringClass and, where the schema says so, isReducible or
// getFlags.
template <class Definition, class Owner, auto field, auto apply = nullptr>
class AttributeField : public Definition
{
public:
    using ValueType = typename Definition::ValueType;
    using ParameterType = std::conditional_t<std::is_scalar_v<ValueType>, ValueType, const ValueType&>;
    static constexpr bool changeable = !std::is_null_pointer_v<decltype(apply)>;

    using Definition::Definition;

    bool isBuiltIn() const override { return false; }
    bool isChangeable() const override { return changeable; }

    ValueType getValue(ModelObject* object) const override
    {
        return static_cast<ValueType>(owner(object)->*field);
    }
    void setValueRaw(ModelObject* object, ParameterType value) const override
    {
        using Field = std::remove_reference_t<decltype(owner(object)->*field)>;
        owner(object)->*field = static_cast<Field>(value);
    }
    // Records first, so that the recorder still reads the old value, then stores.
    void setValue(ModelObject* object, ParameterType value) const override
    {
        if constexpr (changeable) {
            checkIncoming(value);
            this->recordChange(object, value);
            setValueRaw(object, value);
        } else {
            Definition::setValue(object, value);
        }
    }
    void setValueThroughObject(ModelObject* object, ParameterType value) const override
    {
        if constexpr (changeable) {
            checkIncoming(value);
            (owner(object)->*apply)(value);
        } else
            Definition::setValueThroughObject(object, value);
    }

private:
    static Owner* owner(ModelObject* object) { return static_cast<Owner*>(object); }
    // Kinds whose values can be invalid (enumeration values) refuse them before anything happens.
    void checkIncoming(ParameterType value) const
    {
        if constexpr (requires { Definition::checkIncoming(value); })
            Definition::checkIncoming(value);
        else
            (void)value;
    }
};

} // namespace olvest::core
