#pragma once

#include "olvest/core/NumericAttributeDefinition.h"

#include "base/core/Int64.h"

#include <cstdint>

namespace olvest::core {

struct Int64AttributeKind
{
    using Value = std::int64_t;
    using Box = base::core::Int64;
    static constexpr const char* source = "Int64AttributeDefinition";

    static Value fromNumber(const base::core::Number& number) { return integerOf<std::int64_t>(number); }
    static bool belowMinimum(Value value, const base::core::Number& minimum)
    {
        return value < integerOf<std::int64_t>(minimum);
    }
    static bool aboveMaximum(Value value, const base::core::Number& maximum)
    {
        return value > integerOf<std::int64_t>(maximum);
    }
};

// An attribute holding a 64-bit integer. The flag byte is always zero, whatever the schema passes.
class Int64AttributeDefinition
    : public NumericAttributeDefinitionOf<Int64AttributeKind, IntegerAttributeDefinition>
{
public:
    Int64AttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                             base::core::Int64* defaultValue, base::core::Int64* minimum,
                             base::core::Int64* maximum);

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;

protected:
    // Records value for the application through object's recorder, if it has one.
    void recordChange(ModelObject* object, ValueType value) const;
};

} // namespace olvest::core
