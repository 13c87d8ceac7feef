#pragma once

#include "olvest/core/attributes/AttributeKinds.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace olvest::core {

namespace attribute_field {

template <class Owner, auto field>
using FieldType = std::remove_reference_t<decltype(std::declval<Owner&>().*field)>;

// A value kept in a field of Owner of any width the kind converts to: getValue widens, setValueRaw
// narrows.
template <class Definition, class Owner, auto field> class ValueField : public Definition
{
public:
    using Definition::Definition;

    typename Definition::ResultType getValue(ModelObject* object) const override
    {
        return static_cast<typename Definition::ValueType>(static_cast<Owner*>(object)->*field);
    }
    void setValueRaw(ModelObject* object, typename Definition::ParameterType value) const override
    {
        static_cast<Owner*>(object)->*field = static_cast<FieldType<Owner, field>>(value);
    }
    void takeValueRaw(ModelObject* object, typename Definition::ValueType&& value) const override
    {
        static_cast<Owner*>(object)->*field = static_cast<FieldType<Owner, field>>(std::move(value));
    }
};

// A plain value (a number, a bool, an enumeration value): a value read from a stream is checked
// against the kind's limits and stored in one call, as a read stores every value it meets.
template <class Definition, class Owner, auto field>
class ScalarField : public ValueField<Definition, Owner, field>
{
public:
    using ValueField<Definition, Owner, field>::ValueField;

    void setValueFromStream(ModelObject* object, typename Definition::ParameterType value) const override
    {
        Definition::checkFromStream(value);
        static_cast<Owner*>(object)->*field = static_cast<FieldType<Owner, field>>(value);
    }
};

// An array kept in a field of Owner, handed out by reference.
template <class Definition, class Owner, auto field> class ArrayField : public Definition
{
public:
    using Definition::Definition;

    typename Definition::ValueType& getValueStorage(ModelObject* object) const override
    {
        return static_cast<Owner*>(object)->*field;
    }
};

template <class Definition>
constexpr bool isArray = std::is_base_of_v<ArrayAttributeDefinitionOf<typename Definition::Kind>, Definition>;
// Whether Owner's array setters only record (the generated classes: GeneratedObject says so); the
// framework's own array attributes record and store.
template <class Owner> constexpr bool recordsArraysOnly = requires
{
    requires Owner::arraySettersRecordOnly;
};

template <class Definition, class Owner, auto field>
using Access = std::conditional_t<
    isArray<Definition>, ArrayField<Definition, Owner, field>,
    std::conditional_t<std::is_scalar_v<typename Definition::ValueType>,
                       ScalarField<Definition, Owner, field>, ValueField<Definition, Owner, field>>>;

} // namespace attribute_field

// The definition of a generated attribute, so that generated classes only name their facts.
// Definition is the framework class of the kind (Int32AttributeDefinition, ...); field is the data
// member of Owner (the generated XBase) that holds the value; apply is Owner's operation that takes
// a value from the application (it stores when the value differs; engine classes override it).
// recorded says whether engine code may change the attribute through the recording setValue;
// flagsAnswer, when not -1, is what getFlags answers where it differs from the stored flags. An
// attribute is changeable when it has both paths; a missing path keeps the framework's report.
//
//   using ArmAttribute = AttributeField<BoolAttributeDefinition, TrackBase, &TrackBase::arm_,
//                                       &TrackBase::applyArm>;
//   new ArmAttribute({.name = "arm", .id = 812, .declaringClass = trackClass, .defaultValue = false})
template <class Definition, class Owner, auto field, auto apply = nullptr,
          bool recorded = !std::is_null_pointer_v<decltype(apply)>, int flagsAnswer = -1>
class AttributeField : public attribute_field::Access<Definition, Owner, field>
{
public:
    using Base = attribute_field::Access<Definition, Owner, field>;
    using ParameterType = typename Definition::ParameterType;
    static constexpr bool applied = !std::is_null_pointer_v<decltype(apply)>;
    static constexpr bool changeable = applied && recorded;

    using Base::Base;

    bool isBuiltIn() const override { return false; }
    bool isChangeable() const override { return changeable; }
    std::uint8_t getFlags() const override
    {
        if constexpr (flagsAnswer >= 0)
            return static_cast<std::uint8_t>(flagsAnswer);
        else
            return Base::getFlags();
    }
    // Records first, so that the recorder still reads the old value, then stores. A generated
    // class's array is recorded only: the stored array changes when the application's change
    // comes back through the apply hook.
    void setValue(ModelObject* object, ParameterType value) const override
    {
        if constexpr (recorded) {
            checkIncoming(value);
            this->recordChange(object, value);
            if constexpr (!(attribute_field::isArray<Definition> &&
                            attribute_field::recordsArraysOnly<Owner>))
                this->setValueRaw(object, value);
        } else {
            Definition::setValue(object, value);
        }
    }
    // The engine's own change of an attribute whose recorded change this definition refuses (read
    // only here), through the class's recorded setter: recorded for the application like any
    // recorded change, then stored; a value too wide for a narrow field is refused as the
    // application's would be. An array is recorded only, as above.
    void recordPastRefusal(ModelObject* object, ParameterType value) const
    {
        checkIncoming(value);
        checkWidth(*this, value);
        this->recordChange(object, value);
        if constexpr (!attribute_field::isArray<Definition>)
            this->setValueRaw(object, value);
    }
    void setValueThroughObject(ModelObject* object, ParameterType value) const override
    {
        if constexpr (applied) {
            checkIncoming(value);
            checkWidth(*this, value);
            (static_cast<Owner*>(object)->*apply)(value);
        } else {
            Definition::setValueThroughObject(object, value);
        }
    }

private:
    using Field = attribute_field::FieldType<Owner, field>;
    // Kinds whose values can be invalid (enumeration values) refuse them before anything happens.
    void checkIncoming(ParameterType value) const
    {
        if constexpr (requires(const Definition& definition) { definition.checkIncoming(value); })
            Definition::checkIncoming(value);
    }
    // A value from the application for an integer held in a field narrower than its kind is
    // checked against the limits as a read checks it: refused, never cut to its low bits.
    static void checkWidth(const Definition& definition, ParameterType value)
    {
        if constexpr (std::is_integral_v<Field> && std::is_integral_v<typename Definition::ValueType> &&
                      sizeof(Field) < sizeof(typename Definition::ValueType))
            definition.checkFromStream(value);
    }
};

// The generated apply hook: stores value when it differs from field and answers whether it did.
// Floats and doubles: a NaN is never stored, a stored NaN is replaced by any number, and 0.0 and
// -0.0 are the same; arrays differ in length or in some element so compared.
namespace attribute_field {
template <class Field> constexpr bool isRealArray = false;
template <class E> constexpr bool isRealArray<std::vector<E>> = std::is_floating_point_v<E>;

template <class Field, class Value> bool realDiffers(const Field& field, const Value& value)
{
    if (value != value)
        return false;
    return field != field || value < field || value > field;
}
} // namespace attribute_field

template <class Field, class Value> bool storeIfChanged(Field& field, const Value& value)
{
    if constexpr (std::is_floating_point_v<Field>) {
        if (!attribute_field::realDiffers(field, value))
            return false;
    } else if constexpr (attribute_field::isRealArray<Field>) {
        bool differs = field.size() != value.size();
        for (std::size_t i = 0; !differs && i < field.size(); ++i)
            differs = attribute_field::realDiffers(field[i], value[i]);
        if (!differs)
            return false;
    } else {
        if (static_cast<Field>(value) == field)
            return false;
    }
    field = static_cast<Field>(value);
    return true;
}

} // namespace olvest::core
