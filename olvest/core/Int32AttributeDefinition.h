/*
 * Supplies the 32-bit integer rules to the shared numeric template, which converts boxes with
 * fromNumber and rejects a stream value when either limit test returns true.
 */
#pragma once

#include "olvest/core/NumericAttributeDefinition.h"

#include "base/core/Int32.h"

#include <cstdint>

namespace olvest::core {

struct Int32AttributeKind
{
    using Value = std::int32_t;
    using Box = base::core::Int32;
    static constexpr const char* source = "Int32AttributeDefinition";

    // An Int64 box of 4294967297 gives 1, as the low 32 bits are kept; a real box of 2.9 gives 2
    // and one of 3e9 gives 2147483647.
    static Value fromNumber(const base::core::Number& number) { return integerOf<std::int32_t>(number); }
    // Strict, so the limit itself passes: with minimum 5, 5 is accepted and 4 is below.
    static bool belowMinimum(Value value, const base::core::Number& minimum)
    {
        return value < integerOf<std::int32_t>(minimum);
    }
    static bool aboveMaximum(Value value, const base::core::Number& maximum)
    {
        return value > integerOf<std::int32_t>(maximum);
    }
};

// An attribute holding a 32-bit integer.
class Int32AttributeDefinition
    : public NumericAttributeDefinitionOf<Int32AttributeKind, IntegerAttributeDefinition>
{
public:
    Int32AttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                             base::core::Int32* defaultValue, base::core::Int32* minimum,
                             base::core::Int32* maximum);

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;

protected:
    // Records value for the application through object's recorder, if it has one.
    void recordChange(ModelObject* object, ValueType value) const;
};

} // namespace olvest::core
