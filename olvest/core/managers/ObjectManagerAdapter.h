#pragma once

#include "olvest/core/managers/ObjectManagerListener.h"

namespace olvest::core {

// A manager listener that ignores everything; listeners override what they need.
class ObjectManagerAdapter : public ObjectManagerListener
{
public:
    void changesBegun(ObjectManager*) override {}
    void changesEnded(ObjectManager*) override {}
    void managerStopped(ObjectManager*) override {}
    void userAdded(ObjectManager*, User*) override {}
    void userRemoved(ObjectManager*, User*) override {}
    void lockAcquired(ObjectManager*, User*, ModelObject*) override {}
    void lockReleased(ObjectManager*, User*, ModelObject*) override {}
};

} // namespace olvest::core
