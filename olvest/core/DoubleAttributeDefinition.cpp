/*
 * Supplies what the shared numeric base leaves open for doubles: the member handle and the
 * recording of a change. The default and limits pass straight to that base.
 */
#include "olvest/core/DoubleAttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"

namespace olvest::core {

DoubleAttributeDefinition::DoubleAttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                     std::uint8_t flags, base::core::Double* defaultValue,
                                                     base::core::Double* minimum, base::core::Double* maximum)
    : NumericAttributeDefinitionOf(name, memberId, flags, defaultValue, minimum, maximum)
{
}

base::core::SmartPtr<Member> DoubleAttributeDefinition::createMember(ModelObject* object) const
{
    return new DoubleAttribute(object, const_cast<DoubleAttributeDefinition*>(this));
}

void DoubleAttributeDefinition::recordChange(ModelObject* object, ValueType value) const
{
    // Without a recorder nothing is noted, and the caller's store still goes ahead.
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // The copy held by the object's own class is preferred; a null or differently typed result
        // falls back to this definition.
        auto* held = dynamic_cast<DoubleAttributeDefinition*>(definitionHeldBy(object));
        recorder->recordDoubleChange(object, held ? held : const_cast<DoubleAttributeDefinition*>(this),
                                     value);
    }
}

} // namespace olvest::core
