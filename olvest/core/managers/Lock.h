#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <cstdint>

namespace olvest::core {

class ModelObject;
class User;

// One user's claim on one model object, counted in holds: every acquireLock that returned the lock
// is matched by one releaseHold, and the last one gives the lock up. The lock counts its user but
// not its object. Manager thread only.
class Lock : public base::core::Object
{
public:
    Lock(User* user, ModelObject* object);
    ~Lock() override;

    virtual User* getUser() const { return user_.get(); }
    virtual ModelObject* getObject() const { return object_; }
    virtual void addHold() { ++holdCount_; }
    // One hold less; at none the user's unlock gives the lock up.
    virtual void releaseHold();
    virtual bool isFree() const { return holdCount_ == 0; }

    std::int32_t getHoldCount() const noexcept { return holdCount_; }

private:
    base::core::SmartPtr<User> user_;
    ModelObject* object_;
    std::int32_t holdCount_ = 1;
};

} // namespace olvest::core
