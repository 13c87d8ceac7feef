/*
 * Keeps a decimal value type and the node of the object that holds it in step. Each apply method
 * stores the new value, looks for a holder with a node, and posts the field as it then stands.
 * Without such a holder the value is only stored.
 */
#include "kavel_core/DecimalValueType.h"

#include "kavel_core/EngineObject.h"

#include "engine/mirror/messages/kavel_core/DecimalValueTypeLine.h"
#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/types/EnumValue.h"

namespace kvl::core {

namespace {

// A null enum value goes out as 0, the same number as an enum value whose id is 0.
std::int32_t decimalTypeOrdinal(const olvest::core::EnumValue* value)
{
    return value ? value->getValueId() : 0;
}

} // namespace

// Each limit is stored and posted on its own, without a look at the other. Moving a range from
// 0..1 to 2..3 with the minimum first passes through a minimum of 2 and a maximum of 1.
void DecimalValueType::applyMin(double value)
{
    olvest::core::storeIfChanged(min_, value);
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        line::decimal_value_type::postMinimum(*holder, double(min_));
}

void DecimalValueType::applyMax(double value)
{
    olvest::core::storeIfChanged(max_, value);
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        line::decimal_value_type::postMaximum(*holder, double(max_));
}

void DecimalValueType::applyDefaultValue(double value)
{
    olvest::core::storeIfChanged(defaultValue_, value);
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        line::decimal_value_type::postDefaultValue(*holder, double(defaultValue_));
}

void DecimalValueType::applyDomain(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(domain_, value);
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        line::decimal_value_type::postDomain(*holder, decimalTypeOrdinal(domain_));
}

void DecimalValueType::applyEngineDomain(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(engineDomain_, value);
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        line::decimal_value_type::postEngineDomain(*holder, decimalTypeOrdinal(engineDomain_));
}

void DecimalValueType::applyValueOrigin(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(valueOrigin_, value);
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        line::decimal_value_type::postValueOrigin(*holder, decimalTypeOrdinal(valueOrigin_));
}

} // namespace kvl::core
