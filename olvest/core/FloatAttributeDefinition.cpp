/*
 * Sets up float attribute definitions without limits, creates the attribute object for a model
 * object, and passes a changed value to that object's recorder.
 */
#include "olvest/core/FloatAttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"

namespace olvest::core {

FloatAttributeDefinition::FloatAttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                   std::uint8_t, base::core::Float* defaultValue)
    : NumericAttributeDefinitionOf(name, memberId, 0, defaultValue, nullptr, nullptr)
{
}

base::core::SmartPtr<Member> FloatAttributeDefinition::createMember(ModelObject* object) const
{
    return new FloatAttribute(object, const_cast<FloatAttributeDefinition*>(this));
}

void FloatAttributeDefinition::recordChange(ModelObject* object, ValueType value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // The cast gives null when the object holds no definition or one of another kind; the
        // change is then recorded under this definition.
        auto* held = dynamic_cast<FloatAttributeDefinition*>(definitionHeldBy(object));
        recorder->recordFloatChange(object, held ? held : const_cast<FloatAttributeDefinition*>(this), value);
    }
}

} // namespace olvest::core
