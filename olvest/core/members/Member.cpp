/*
 * Answers a handle's questions from its owner and its definition, so root, path and type are
 * looked up at each call and nothing is cached here.
 */
#include "olvest/core/members/Member.h"

#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/objects/ModelPath.h"
#include "olvest/core/types/Type.h"

namespace olvest::core {

void Member::dropDefinition() noexcept
{
    // Dropped as the adopted reference goes out of scope.
    auto counted = base::core::SmartPtr<MemberDefinition>::adopt(definition_);
}

bool Member::equals(const ModelElement* element) const
{
    if (element == this)
        return true;
    // Null, or an element that is not a Member, casts to null and compares unequal.
    auto* other = dynamic_cast<const Member*>(element);
    return other && other->owner_ == owner_ && definition_->isSameMember(other->definition_);
}

ModelObject* Member::getRoot() const
{
    return owner_->getRoot();
}

base::core::SmartPtr<ModelPath> Member::getPath() const
{
    // Builds a new path object on each call.
    return base::core::makeCounted<MemberPath>(owner_->getPath().get(), definition_);
}

base::core::SmartPtr<Type> Property::getType() const
{
    return getDefinition()->getType();
}

} // namespace olvest::core
