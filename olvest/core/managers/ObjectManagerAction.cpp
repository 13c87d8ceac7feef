/*
 * Binds an action to its manager and turns the plain run into a transaction there, so setManager
 * has to come before run.
 */
#include "olvest/core/managers/ObjectManagerAction.h"

#include "olvest/core/managers/ObjectManager.h"

namespace olvest::core {

ObjectManagerAction::ObjectManagerAction() = default;

ObjectManagerAction::~ObjectManagerAction() = default;

void ObjectManagerAction::run()
{
    manager_->runAction(this);
}

void ObjectManagerAction::setManager(ObjectManager* manager)
{
    manager_.assign(manager);
}

} // namespace olvest::core
