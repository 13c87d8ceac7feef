/*
 * Builds the path of a one-to-one relationship from its owner's path and the relationship's
 * definition.
 */
#include "olvest/core/OneToOneRelationship.h"

#include "olvest/core/ModelObject.h"
#include "olvest/core/ModelPath.h"

namespace olvest::core {

base::core::SmartPtr<ModelPath> OneToOneRelationship::getPath() const
{
    return base::core::makeCounted<OneToOneRelationshipPath>(getOwner()->getPath().get(), getDefinition());
}

} // namespace olvest::core
