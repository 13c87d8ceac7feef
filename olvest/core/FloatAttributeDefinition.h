#pragma once

#include "olvest/core/NumericAttributeDefinition.h"

#include "base/core/Float.h"

#include <cstdint>

namespace olvest::core {

struct FloatAttributeKind
{
    using Value = float;
    using Box = base::core::Float;
    static constexpr const char* source = "FloatAttributeDefinition";

    static Value fromNumber(const base::core::Number& number) { return number.floatValue(); }
    static bool belowMinimum(Value value, const base::core::Number& minimum)
    {
        return !(value >= minimum.floatValue());
    }
    static bool aboveMaximum(Value value, const base::core::Number& maximum)
    {
        return value > maximum.floatValue();
    }
};

// An attribute holding a float. It has no limits, and its flag byte is always zero.
class FloatAttributeDefinition
    : public NumericAttributeDefinitionOf<FloatAttributeKind, RealAttributeDefinition>
{
public:
    FloatAttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                             base::core::Float* defaultValue);

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;

protected:
    // Records value for the application through object's recorder, if it has one.
    void recordChange(ModelObject* object, ValueType value) const;
};

} // namespace olvest::core
