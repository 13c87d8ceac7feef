/*
 * Sets up 64-bit integer attribute definitions with optional limits, creates their attribute
 * objects and passes changed values to the recorder.
 */
#include "olvest/core/Int64AttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"

namespace olvest::core {

Int64AttributeDefinition::Int64AttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                   std::uint8_t, base::core::Int64* defaultValue,
                                                   base::core::Int64* minimum, base::core::Int64* maximum)
    : NumericAttributeDefinitionOf(name, memberId, 0, defaultValue, minimum, maximum)
{
}

base::core::SmartPtr<Member> Int64AttributeDefinition::createMember(ModelObject* object) const
{
    // this is const here, so the cast is what gives the attribute a mutable definition pointer.
    return new Int64Attribute(object, const_cast<Int64AttributeDefinition*>(this));
}

void Int64AttributeDefinition::recordChange(ModelObject* object, ValueType value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // Prefers the definition the object itself holds; this one stands in when that is missing
        // or not an Int64AttributeDefinition.
        auto* held = dynamic_cast<Int64AttributeDefinition*>(definitionHeldBy(object));
        recorder->recordInt64Change(object, held ? held : const_cast<Int64AttributeDefinition*>(this), value);
    }
}

} // namespace olvest::core
