/*
 * Works out a member's module, and whether two definitions mean the same member, from their owner
 * classes.
 */
#include "olvest/core/definitions/MemberDefinition.h"

#include "olvest/core/definitions/ClassDefinition.h"

namespace olvest::core {

ModuleDefinition* MemberDefinition::getModule() const
{
    ClassDefinition* owner = getOwnerClass();
    return owner ? owner->getModule() : nullptr;
}

bool MemberDefinition::isSameMember(const MemberDefinition* other) const
{
    // Tested first, so a member not yet added to a class still matches itself.
    if (other == this)
        return true;
    if (!other)
        return false;
    const ClassDefinition* mine = getOwnerClass();
    const ClassDefinition* theirs = other->getOwnerClass();
    if (!mine || !theirs || !(mine->isSubclassOf(theirs) || theirs->isSubclassOf(mine)))
        return false;
    // Id 20 matches only 20; names are compared only when this id is 0.
    if (getMemberId() != 0)
        return getMemberId() == other->getMemberId();
    return getName() == other->getName();
}

} // namespace olvest::core
