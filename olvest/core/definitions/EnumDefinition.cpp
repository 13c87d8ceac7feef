/*
 * Implements enumerations and their values, with each value passing questions about module and
 * type on to its enumeration and about its id to the static value it points at. Lookups scan the
 * values in the order addValue appended them, so with duplicates the earliest one wins.
 */
#include "olvest/core/definitions/EnumDefinition.h"

#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/types/EnumValue.h"
#include "olvest/core/types/Type.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

ModuleDefinition* EnumValueDefinition::getModule() const
{
    return enumeration_->getModule();
}

base::core::SmartPtr<Type> EnumValueDefinition::getType() const
{
    return enumeration_->getType();
}

std::int32_t EnumValueDefinition::getValueId() const
{
    return value_->getValueId();
}

EnumDefinition::EnumDefinition(const base::core::String& name, std::int32_t enumId)
    : DefinitionWithType(name), enumId_(enumId)
{
}

EnumDefinition::~EnumDefinition() = default;

base::core::SmartPtr<Type> EnumDefinition::getType() const
{
    return type_;
}

base::core::String EnumDefinition::getQualifiedName() const
{
    // Built afresh on each call, so it follows a later setModule; before that the text starts with
    // the dot.
    base::core::StringBuilder text;
    if (module_)
        text.appendString(module_->getName());
    text.appendChar('.');
    text.appendString(getName());
    return text.toString();
}

base::core::SmartPtr<Type> EnumDefinition::getValueType() const
{
    return valueType_;
}

EnumValueDefinition* EnumDefinition::getValueAt(std::int32_t index) const
{
    if (index < 0 || index >= getValueCount())
        return nullptr;
    // The range check above has ruled out negative numbers, so the cast to an unsigned index
    // cannot wrap.
    return values_[static_cast<std::size_t>(index)].get();
}

EnumValueDefinition* EnumDefinition::findValueById(std::int32_t valueId) const
{
    for (const auto& value : values_) {
        if (value->getEnumValue()->getValueId() == valueId)
            return value.get();
    }
    return nullptr;
}

EnumValueDefinition* EnumDefinition::findValueByName(const base::core::String& name) const
{
    for (const auto& value : values_) {
        if (value->getName().compareTo(name) == 0)
            return value.get();
    }
    return nullptr;
}

void EnumDefinition::addValue(EnumValue* value)
{
    // The new definition keeps a plain pointer back to this enumeration, which owns it, so no
    // ownership cycle arises.
    values_.emplace_back(new EnumValueDefinition(value->getName(), this, value));
}

} // namespace olvest::core
