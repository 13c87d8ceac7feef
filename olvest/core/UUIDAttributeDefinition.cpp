/*
 * Implements the shared behaviour of UUID attributes on top of getValue and setValueRaw, which
 * subclasses supply. Boxed writes are unpacked and passed to the virtual setValue, which refuses
 * the change unless a subclass overrides it. Copying goes straight to setValueRaw, so that refusal
 * does not affect it.
 */
#include "olvest/core/UUIDAttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"
#include "olvest/core/IllegalState.h"

#include "base/core/Value.h"

namespace olvest::core {

base::core::SmartPtr<Member> UUIDAttributeDefinition::createMember(ModelObject* object) const
{
    return new UUIDAttribute(object, const_cast<UUIDAttributeDefinition*>(this));
}

base::core::SmartPtr<base::core::Object> UUIDAttributeDefinition::getBoxedValue(ModelObject* object) const
{
    return new base::core::Value<base::core::UUID>(getValue(object));
}

void UUIDAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInfo*,
                                        ModelObject*) const
{
    setValueRaw(target, getValue(source));
}

void UUIDAttributeDefinition::checkValue(ModelObject* object) const
{
    PropertyDefinition::checkValue(object);
    // The result is dropped on purpose: the read is the check, so whatever getValue raises
    // surfaces here.
    getValue(object);
}

void UUIDAttributeDefinition::setBoxedValue(ModelObject* object, base::core::Object* box) const
{
    auto* value = dynamic_cast<const base::core::Value<base::core::UUID>*>(box);
    // A null box and a box of another type both end up here. The return keeps value from being
    // dereferenced if the report does not throw.
    if (!value) {
        static ReportSite site{"UUIDAttributeDefinition", __LINE__};
        reportUnexpectedBox(box, site);
        return;
    }
    setValue(object, value->value());
}

void UUIDAttributeDefinition::setValue(ModelObject*, const base::core::UUID&) const
{
    static ReportSite site{"UUIDAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void UUIDAttributeDefinition::setValueThroughObject(ModelObject*, const base::core::UUID&) const
{
    static ReportSite site{"UUIDAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void UUIDAttributeDefinition::recordChange(ModelObject* object, const base::core::UUID& value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // Prefers the definition the object itself holds; when that is absent or not a UUID
        // definition, this one is recorded instead.
        auto* held = dynamic_cast<UUIDAttributeDefinition*>(definitionHeldBy(object));
        recorder->recordUUIDChange(object, held ? held : const_cast<UUIDAttributeDefinition*>(this), value);
    }
}

} // namespace olvest::core
