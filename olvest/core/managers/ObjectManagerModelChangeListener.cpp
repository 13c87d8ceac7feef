/*
 * Passes each of the four relationship changes on unaltered, synchronously on the thread that made
 * the change, to the manager method of the same name. The uncounted manager pointer is used
 * without a null test, so the tree must stop calling this listener before the manager goes; the
 * manager's destructor takes it off the root.
 */
#include "olvest/core/managers/ObjectManagerModelChangeListener.h"

#include "olvest/core/managers/ObjectManager.h"

namespace olvest::core {

void ObjectManagerModelChangeListener::oneToOneChanged(Relationship* relationship, ModelObject* newTarget,
                                                       bool deleteOld)
{
    manager_->oneToOneChanged(relationship, newTarget, deleteOld);
}

void ObjectManagerModelChangeListener::itemInserted(Relationship* relationship, ModelObject* item,
                                                    std::int32_t index)
{
    manager_->itemInserted(relationship, item, index);
}

void ObjectManagerModelChangeListener::itemRemoved(Relationship* relationship, ModelObject* item,
                                                   std::int32_t index, bool deleteItem)
{
    manager_->itemRemoved(relationship, item, index, deleteItem);
}

void ObjectManagerModelChangeListener::allItemsRemoved(Relationship* relationship)
{
    manager_->allItemsRemoved(relationship);
}

} // namespace olvest::core
