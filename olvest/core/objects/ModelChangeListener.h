#pragma once

#include "base/core/Object.h"

#include <cstdint>

namespace olvest::core {

class ModelObject;
class Relationship;

// Receives the relationship changes of one object and of all its descendants (they bubble up to
// every ancestor). deleteOld / deleteItem: true when the object that leaves is being deleted,
// false when it is only taken out to be put elsewhere. Manager thread only.
class ModelChangeListener : public base::core::Object
{
public:
    virtual void oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld) = 0;
    virtual void itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index) = 0;
    virtual void itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                             bool deleteItem) = 0;
    virtual void allItemsRemoved(Relationship* relationship) = 0;
};

} // namespace olvest::core
