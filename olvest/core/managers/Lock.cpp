/*
 * Counts down a lock's holds and has its user give the lock up at zero.
 */
#include "olvest/core/managers/Lock.h"

#include "olvest/core/managers/User.h"

namespace olvest::core {

Lock::Lock(User* user, ModelObject* object) : user_(user), object_(object) {}

Lock::~Lock() = default;

void Lock::releaseHold()
{
    if (--holdCount_ == 0)
        user_->unlock(this);
}

} // namespace olvest::core
