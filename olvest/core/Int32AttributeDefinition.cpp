/*
 * Sets up 32-bit integer attribute definitions, creates their attribute objects and reports
 * changes to a model object's recorder.
 */
#include "olvest/core/Int32AttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"

namespace olvest::core {

// Unlike the float and int64 definitions, this one hands the caller's flags on to the base.
Int32AttributeDefinition::Int32AttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                   std::uint8_t flags, base::core::Int32* defaultValue,
                                                   base::core::Int32* minimum, base::core::Int32* maximum)
    : NumericAttributeDefinitionOf(name, memberId, flags, defaultValue, minimum, maximum)
{
}

base::core::SmartPtr<Member> Int32AttributeDefinition::createMember(ModelObject* object) const
{
    return new Int32Attribute(object, const_cast<Int32AttributeDefinition*>(this));
}

// Only reports the new value; storing it in the field is left to the caller.
void Int32AttributeDefinition::recordChange(ModelObject* object, ValueType value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        auto* held = dynamic_cast<Int32AttributeDefinition*>(definitionHeldBy(object));
        recorder->recordInt32Change(object, held ? held : const_cast<Int32AttributeDefinition*>(this), value);
    }
}

} // namespace olvest::core
