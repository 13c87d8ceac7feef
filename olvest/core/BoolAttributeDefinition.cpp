/*
 * Boxes, copies, resets and records the value of a bool attribute, while subclasses decide through
 * getValue and setValueRaw where the value lives. Resets and copies store raw and so leave no
 * record for the application. A box goes through the virtual setValue, which here only reports
 * that the value cannot change; an overriding setter calls recordChange before it stores.
 */
#include "olvest/core/BoolAttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"
#include "olvest/core/IllegalState.h"

namespace olvest::core {

BoolAttributeDefinition::BoolAttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                 std::uint8_t flags, base::core::BoolObject* defaultValue)
    : AttributeDefinition(name, memberId, flags), default_(defaultValue)
{
}

BoolAttributeDefinition::~BoolAttributeDefinition() = default;

base::core::SmartPtr<Member> BoolAttributeDefinition::createMember(ModelObject* object) const
{
    return new BoolAttribute(object, const_cast<BoolAttributeDefinition*>(this));
}

base::core::SmartPtr<base::core::Object> BoolAttributeDefinition::getBoxedValue(ModelObject* object) const
{
    return base::core::BoolObject::of(getValue(object));
}

bool BoolAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    return default_ && getValue(object) == default_->value();
}

void BoolAttributeDefinition::resetToDefault(ModelObject* object) const
{
    // Without a default the && yields false and default_ is not dereferenced; a default of true
    // stores true.
    setValueRaw(object, default_ && default_->value());
}

void BoolAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInfo*,
                                        ModelObject*) const
{
    setValueRaw(target, getValue(source));
}

void BoolAttributeDefinition::setBoxedValue(ModelObject* object, base::core::Object* box) const
{
    // A null box fails the cast just as a box of another kind does, so both are reported and
    // nothing is stored.
    auto* value = dynamic_cast<const base::core::BoolObject*>(box);
    if (!value) {
        static ReportSite site{"BoolAttributeDefinition", __LINE__};
        reportUnexpectedBox(box, site);
        return;
    }
    setValue(object, value->value());
}

void BoolAttributeDefinition::setValue(ModelObject*, bool) const
{
    static ReportSite site{"BoolAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void BoolAttributeDefinition::setValueThroughObject(ModelObject*, bool) const
{
    static ReportSite site{"BoolAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void BoolAttributeDefinition::recordChange(ModelObject* object, bool value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // The object's class may hold its own copy of this definition, and the recorder expects
        // that one; this definition stands in when the lookup gives no bool definition.
        auto* held = dynamic_cast<BoolAttributeDefinition*>(definitionHeldBy(object));
        recorder->recordBoolChange(object, held ? held : const_cast<BoolAttributeDefinition*>(this), value);
    }
}

} // namespace olvest::core
