#pragma once

#include "olvest/core/managers/Runnable.h"

#include "base/core/SmartPtr.h"

namespace olvest::core {

class ObjectManager;

// Work that runs as one change transaction of a manager. Queue it with the manager's
// queueAction, which sets the manager; the thread then calls run, which runs the body through
// the manager's runAction.
class ObjectManagerAction : public Runnable
{
public:
    ObjectManagerAction();
    ~ObjectManagerAction() override;

    // The action's body, inside the transaction.
    virtual void run(ObjectManager* manager) = 0;
    // runAction (this) on the action's manager.
    void run() override;

    ObjectManager* getManager() const noexcept { return manager_.get(); }
    void setManager(ObjectManager* manager);

private:
    base::core::SmartPtr<ObjectManager> manager_;
};

} // namespace olvest::core
