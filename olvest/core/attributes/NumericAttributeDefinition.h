#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"
#include "olvest/core/members/PropertyException.h"

#include "base/core/Number.h"

#include <optional>
#include <type_traits>

namespace olvest::core {

// An attribute holding a number, with an optional default and optional inclusive limits (null
// boxes: no default, unbounded). The limits apply only to values read from a stream.
class NumericAttributeDefinition : public AttributeDefinition
{
public:
    template <class Value>
    NumericAttributeDefinition(const AttributeFacts<Value>& facts,
                               base::core::SmartPtr<base::core::Number> defaultValue,
                               base::core::SmartPtr<base::core::Number> minimum,
                               base::core::SmartPtr<base::core::Number> maximum)
        : AttributeDefinition(facts), default_(std::move(defaultValue)), minimum_(std::move(minimum)),
          maximum_(std::move(maximum))
    {
    }
    ~NumericAttributeDefinition() override;

    virtual base::core::SmartPtr<base::core::Number> getDefaultValue() const { return default_; }
    virtual base::core::SmartPtr<base::core::Number> getMinimum() const { return minimum_; }
    virtual base::core::SmartPtr<base::core::Number> getMaximum() const { return maximum_; }

    bool hasDefaultValue() const override { return static_cast<bool>(default_); }
    // Compares as doubles, also for int64 values; an unordered comparison (NaN) counts as equal.
    // False when there is no default.
    bool isDefaultValue(ModelObject* object) const override;

private:
    base::core::SmartPtr<base::core::Number> default_;
    base::core::SmartPtr<base::core::Number> minimum_;
    base::core::SmartPtr<base::core::Number> maximum_;
};

class IntegerAttributeDefinition : public NumericAttributeDefinition
{
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

class RealAttributeDefinition : public NumericAttributeDefinition
{
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

// The four numeric kinds: defaults and limits from their facts, kept as boxes of the kind.
template <class K> class NumericAttributeDefinitionOf : public TypedAttributeDefinition<K>
{
public:
    using typename TypedAttributeDefinition<K>::ValueType;
    using typename TypedAttributeDefinition<K>::Facts;

    explicit NumericAttributeDefinitionOf(const Facts& facts)
        : TypedAttributeDefinition<K>(facts, boxOf(facts.defaultValue), boxOf(facts.minimum),
                                      boxOf(facts.maximum)),
          default_(facts.defaultValue.value_or(ValueType{})), minimum_(facts.minimum), maximum_(facts.maximum)
    {
    }

    // The default (the kind's own value, the same the box holds: a read resets every property it
    // did not receive), or 0 without a default.
    void resetToDefault(ModelObject* object) const override { this->setValueRaw(object, default_); }
    // Throws ValueOutOfRangeException, leaving the field unchanged, for a value outside the limits.
    // The limits are compared as the kind's own values, the same the boxes hold: a read checks
    // every value, and the boxes would cost two counted copies and two conversions each time.
    void setValueFromStream(ModelObject* object, ValueType value) const override
    {
        checkFromStream(value);
        this->setValueRaw(object, value);
    }
    void checkFromStream(ValueType value) const
    {
        if ((minimum_ && belowMinimum(value, *minimum_)) || (maximum_ && value > *maximum_))
            refuse(value);
    }

private:
    [[noreturn]] void refuse(ValueType value) const
    {
        throw ValueOutOfRangeException(this, K::box(value).get());
    }
    // As the kind's belowMinimum: a NaN fails a minimum.
    static bool belowMinimum(ValueType value, ValueType minimum)
    {
        if constexpr (std::is_integral_v<ValueType>)
            return value < minimum;
        else
            return !(value >= minimum);
    }

    ValueType default_;
    std::optional<ValueType> minimum_;
    std::optional<ValueType> maximum_;

    static base::core::SmartPtr<base::core::Number> boxOf(const std::optional<ValueType>& value)
    {
        return value ? base::core::SmartPtr<base::core::Number>(new typename K::NumberBox(*value)) : nullptr;
    }
};

// Floats and doubles: a NaN read from a stream fails a minimum and passes a maximum alone; the
// schema gives floats no limits.
#define OLVEST_NUMERIC_ATTRIBUTE(Name)                                                                       \
    class Name##AttributeDefinition : public NumericAttributeDefinitionOf<Name##Kind>                        \
    {                                                                                                        \
    public:                                                                                                  \
        using NumericAttributeDefinitionOf::NumericAttributeDefinitionOf;                                    \
    };

OLVEST_NUMERIC_ATTRIBUTE(Int32)
OLVEST_NUMERIC_ATTRIBUTE(Int64)
OLVEST_NUMERIC_ATTRIBUTE(Float)
OLVEST_NUMERIC_ATTRIBUTE(Double)

#undef OLVEST_NUMERIC_ATTRIBUTE

} // namespace olvest::core
