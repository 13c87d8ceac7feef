/*
 * Checks a property by running checkInvariants on a newly created member.
 */
#include "olvest/core/PropertyDefinition.h"

#include "olvest/core/Member.h"

namespace olvest::core {

void PropertyDefinition::checkValue(ModelObject* object) const
{
    createMember(object)->checkInvariants();
}

} // namespace olvest::core
