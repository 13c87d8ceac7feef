/*
 * Builds a new path for the handle at each call, from the owner's path and the relationship's
 * definition.
 */
#include "olvest/core/relationships/OneToOneRelationship.h"

#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/objects/ModelPath.h"

namespace olvest::core {

base::core::SmartPtr<ModelPath> OneToOneRelationship::getPath() const
{
    return base::core::makeCounted<OneToOneRelationshipPath>(getOwner()->getPath().get(), getDefinition());
}

} // namespace olvest::core
