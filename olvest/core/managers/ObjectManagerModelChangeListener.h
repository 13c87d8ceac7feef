#pragma once

#include "olvest/core/objects/ModelChangeListener.h"

namespace olvest::core {

class ObjectManager;

// Hands every relationship change of a managed tree (and of subtrees the manager detached without
// deleting) to the manager's ownership tracking. Points back to its manager uncounted, so that it
// does not keep the manager alive.
class ObjectManagerModelChangeListener : public ModelChangeListener
{
public:
    explicit ObjectManagerModelChangeListener(ObjectManager* manager) noexcept : manager_(manager) {}

    void oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld) override;
    void itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index) override;
    void itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                     bool deleteItem) override;
    void allItemsRemoved(Relationship* relationship) override;

private:
    ObjectManager* manager_;
};

} // namespace olvest::core
