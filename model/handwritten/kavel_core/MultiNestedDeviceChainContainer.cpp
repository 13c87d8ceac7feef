/*
 * Keeps a container node's children in step with the model's nested chains. createChainNodes fills
 * a new node from the list; later inserts, removals and clears are posted on the same children
 * relation, so both ways address one list.
 */
#include "kavel_core/MultiNestedDeviceChainContainer.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/NestedDeviceChain.h"

#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"

namespace kvl::core {

void MultiNestedDeviceChainContainer::insertNestedDeviceChain(NestedDeviceChain* item, std::int32_t index)
{
    MultiNestedDeviceChainContainerBase::insertNestedDeviceChain(item, index);
    // postsToNode is asked first, because nodeForInsert could otherwise make a chain node that no
    // container node takes.
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(messages::childrenRelation, item, index);
}

void MultiNestedDeviceChainContainer::removeNestedDeviceChain(NestedDeviceChain* item, std::int32_t index,
                                                              bool deleted)
{
    // itemToRemove needs the list as it was before the removal, so this runs ahead of the base
    // call.
    postChildRemoved(messages::childrenRelation,
                     itemToRemove(nestedDeviceChainsCount(), index, item,
                                  [this](std::int32_t i) { return nestedDeviceChainAt(i); }),
                     index);
    MultiNestedDeviceChainContainerBase::removeNestedDeviceChain(item, index, deleted);
}

void MultiNestedDeviceChainContainer::clearNestedDeviceChains()
{
    postRelationCleared(messages::childrenRelation);
    MultiNestedDeviceChainContainerBase::clearNestedDeviceChains();
}

void MultiNestedDeviceChainContainer::createChainNodes(mirror::MultiNestedDeviceChainContainerNode& node)
{
    createChildNodesFrom(node, messages::childrenRelation, nestedDeviceChainsCount(),
                         [this](std::int32_t i) { return nestedDeviceChainAt(i); });
}

} // namespace kvl::core
