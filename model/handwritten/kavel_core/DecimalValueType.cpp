#include "kavel_core/DecimalValueType.h"

#include "kavel_core/EngineObject.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineMessages.h"
#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/types/EnumValue.h"

namespace kvl::core {

void DecimalValueType::applyMin(double value)
{
    olvest::core::storeIfChanged(min_, value);
    postToHolder(messages::valueTypeMinimum, min_);
}

void DecimalValueType::applyMax(double value)
{
    olvest::core::storeIfChanged(max_, value);
    postToHolder(messages::valueTypeMaximum, max_);
}

void DecimalValueType::applyDefaultValue(double value)
{
    olvest::core::storeIfChanged(defaultValue_, value);
    postToHolder(messages::valueTypeDefaultValue, defaultValue_);
}

void DecimalValueType::applyDomain(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(domain_, value);
    postToHolder(messages::valueTypeDomain, domain_);
}

void DecimalValueType::applyEngineDomain(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(engineDomain_, value);
    postToHolder(messages::valueTypeEngineDomain, engineDomain_);
}

void DecimalValueType::applyValueOrigin(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(valueOrigin_, value);
    postToHolder(messages::valueTypeValueOrigin, valueOrigin_);
}

void DecimalValueType::postToHolder(std::int32_t message, double value)
{
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        holder->postAttributeChange(message, engine::Arguments::withDouble(value));
}

void DecimalValueType::postToHolder(std::int32_t message, const olvest::core::EnumValue* value)
{
    if (EngineObject* holder = EngineObject::parentWithNode(*this))
        holder->postAttributeChange(message, engine::Arguments::withInt32(value ? value->getValueId() : 0));
}

} // namespace kvl::core
