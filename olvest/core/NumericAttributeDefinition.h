#pragma once

#include "olvest/core/AttributeDefinition.h"
#include "olvest/core/IllegalState.h"
#include "olvest/core/PropertyException.h"

#include "base/core/Integer.h"
#include "base/core/Number.h"

#include <cmath>
#include <limits>

namespace olvest::core {

// The integer conversion of a box: the low bits of an integer box; a real box is truncated and
// saturated (NaN gives 0), where a plain cast would be undefined.
template <class T> T integerOf(const base::core::Number& number)
{
    if (auto* integer = dynamic_cast<const base::core::Integer*>(&number))
        return static_cast<T>(integer->int64Value());
    double value = number.doubleValue();
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// An attribute holding a number, with an optional default and optional inclusive limits (null
// boxes: no default, unbounded). The limits apply only to values read from a stream.
class NumericAttributeDefinition : public AttributeDefinition
{
public:
    NumericAttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                               base::core::Number* defaultValue, base::core::Number* minimum,
                               base::core::Number* maximum);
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

// The behaviour the four numeric kinds share. Kind gives the value type, its box, the conversion
// taken from boxes, the limit rules and the report source.
template <class Kind, class Base> class NumericAttributeDefinitionOf : public Base
{
public:
    using ValueType = typename Kind::Value;
    using Base::Base;

    // The value in object's field.
    virtual ValueType getValue(ModelObject* object) const = 0;
    // Stores without recording, notifying or checking: readers, cloning, resetToDefault.
    virtual void setValueRaw(ModelObject* object, ValueType value) const = 0;
    // The engine changes the value: record for the application, then store. Reported here.
    virtual void setValue(ModelObject*, ValueType) const
    {
        static ReportSite site{Kind::source, __LINE__};
        this->reportCannotChange(site);
    }
    // A value from the application: the object's apply operation, nothing recorded. Reported here.
    virtual void setValueThroughObject(ModelObject*, ValueType) const
    {
        static ReportSite site{Kind::source, __LINE__};
        this->reportCannotChange(site);
    }

    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override
    {
        return new typename Kind::Box(getValue(object));
    }
    void resetToDefault(ModelObject* object) const override
    {
        auto defaultValue = this->getDefaultValue();
        setValueRaw(object, defaultValue ? Kind::fromNumber(*defaultValue) : ValueType{});
    }
    void copyValue(ModelObject* target, ModelObject* source, CloneInfo*, ModelObject*) const override
    {
        setValueRaw(target, getValue(source));
    }
    void checkValue(ModelObject* object) const override
    {
        PropertyDefinition::checkValue(object);
        getValue(object);
    }
    void setBoxedValue(ModelObject* object, base::core::Object* box) const override
    {
        auto* number = dynamic_cast<const base::core::Number*>(box);
        if (!number) {
            static ReportSite site{Kind::source, __LINE__};
            this->reportUnexpectedBox(box, site);
            return;
        }
        setValue(object, Kind::fromNumber(*number));
    }

    // Stores a value read from a stream after checking the limits (both inclusive); throws
    // ValueOutOfRangeException, leaving the field unchanged, when it lies outside.
    void setValueFromStream(ModelObject* object, ValueType value) const
    {
        auto minimum = this->getMinimum();
        auto maximum = this->getMaximum();
        if ((minimum && Kind::belowMinimum(value, *minimum)) ||
            (maximum && Kind::aboveMaximum(value, *maximum))) {
            auto* self = const_cast<NumericAttributeDefinitionOf*>(this);
            throw ValueOutOfRangeException(self, new typename Kind::Box(value));
        }
        setValueRaw(object, value);
    }
};

} // namespace olvest::core
