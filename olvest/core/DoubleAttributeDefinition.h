#pragma once

#include "olvest/core/NumericAttributeDefinition.h"

#include "base/core/Double.h"

#include <cstdint>

namespace olvest::core {

struct DoubleAttributeKind
{
    using Value = double;
    using Box = base::core::Double;
    static constexpr const char* source = "DoubleAttributeDefinition";

    static Value fromNumber(const base::core::Number& number) { return number.doubleValue(); }
    static bool belowMinimum(Value value, const base::core::Number& minimum)
    {
        return !(value >= minimum.doubleValue());
    }
    static bool aboveMaximum(Value value, const base::core::Number& maximum)
    {
        return value > maximum.doubleValue();
    }
};

// An attribute holding a double. With a minimum a NaN read from a stream fails; with only a
// maximum it passes.
class DoubleAttributeDefinition
    : public NumericAttributeDefinitionOf<DoubleAttributeKind, RealAttributeDefinition>
{
public:
    DoubleAttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                              base::core::Double* defaultValue, base::core::Double* minimum,
                              base::core::Double* maximum);

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;

protected:
    // Records value for the application through object's recorder, if it has one.
    void recordChange(ModelObject* object, ValueType value) const;
};

} // namespace olvest::core
