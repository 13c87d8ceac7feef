/*
 * Handles attributes whose value is a pointer to one of an enumeration's value objects, so boxing,
 * copying and comparing all work on that pointer. Ids from a stream go through valueForId and
 * pointers from callers through checkIncoming; both throw before the object is changed. Reset and
 * copy store raw, without recording, and the setters here only report that the value cannot
 * change.
 */
#include "olvest/core/EnumAttributeDefinition.h"

#include "olvest/core/ChangeRecorder.h"
#include "olvest/core/ClassDefinition.h"
#include "olvest/core/IllegalArgumentException.h"
#include "olvest/core/IllegalState.h"
#include "olvest/core/Type.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

base::core::SmartPtr<Type> EnumAttributeDefinition::getType() const
{
    EnumDefinition* enumeration = getEnumDefinition();
    return enumeration ? enumeration->getValueType() : nullptr;
}

base::core::SmartPtr<Member> EnumAttributeDefinition::createMember(ModelObject* object) const
{
    return new EnumAttribute(object, const_cast<EnumAttributeDefinition*>(this));
}

base::core::SmartPtr<base::core::Object> EnumAttributeDefinition::getBoxedValue(ModelObject* object) const
{
    return getValue(object);
}

bool EnumAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    EnumValueDefinition* defaultValue = getDefaultValue();
    return defaultValue && getValue(object) == defaultValue->getEnumValue();
}

void EnumAttributeDefinition::resetToDefault(ModelObject* object) const
{
    EnumValueDefinition* value = getDefaultValue();
    // Position 0 is not id 0: if the schema lists values with ids 5 and 2, the reset picks the one
    // with id 5.
    if (!value)
        value = getEnumDefinition()->getValueAt(0);
    // When neither lookup gives a value, the object keeps the one it has.
    if (value)
        setValueRaw(object, value->getEnumValue());
}

void EnumAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInfo*,
                                        ModelObject*) const
{
    setValueRaw(target, getValue(source));
}

void EnumAttributeDefinition::setValue(ModelObject*, EnumValue*) const
{
    static ReportSite site{"EnumAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void EnumAttributeDefinition::setValueThroughObject(ModelObject*, EnumValue*) const
{
    static ReportSite site{"EnumAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

EnumValue* EnumAttributeDefinition::valueForId(std::int32_t valueId) const
{
    EnumValueDefinition* value = getEnumDefinition()->findValueById(valueId);
    if (!value)
        throw UnknownEnumValueException(const_cast<EnumAttributeDefinition*>(this), valueId);
    return value->getEnumValue();
}

void EnumAttributeDefinition::checkIncoming(EnumValue* value) const
{
    EnumDefinition* enumeration = getEnumDefinition();
    // A matching id is not enough, since another enumeration can also have a value with id 2; the
    // pointer found must be the very one passed in. Null skips the lookup and is refused too.
    EnumValueDefinition* known = value ? enumeration->findValueById(value->getValueId()) : nullptr;
    if (known && known->getEnumValue() == value)
        return;
    base::core::StringBuilder text("Value ");
    text.appendString(value ? value->toString() : base::core::String("null"));
    text.append(" is not a value of ");
    text.appendString(enumeration->getQualifiedName());
    text.append(" for attribute ");
    text.appendString(getName());
    throw IllegalArgumentException(text.toString());
}

void EnumAttributeDefinition::recordChange(ModelObject* object, EnumValue* value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // The recorder wants the definition held by the object's own class, with this one as the
        // fallback.
        auto* held = dynamic_cast<EnumAttributeDefinition*>(definitionHeldBy(object));
        recorder->recordEnumChange(object, held ? held : const_cast<EnumAttributeDefinition*>(this), value);
    }
}

} // namespace olvest::core
