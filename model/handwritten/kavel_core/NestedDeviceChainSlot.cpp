/*
 * Gives the slot's node its single chain, at creation through sync and later through a posted
 * message.
 */
#include "kavel_core/NestedDeviceChainSlot.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/NestedDeviceChain.h"

#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/chains/NestedDeviceChainSlotNode.h"

namespace kvl::core {

mirror::EngineObjectNode* NestedDeviceChainSlot::createEngineNode()
{
    auto* node = new mirror::NestedDeviceChainSlotNode(this);
    node->sync(nodeOf<mirror::NestedDeviceChainNode>(getNestedDeviceChain()));
    return node;
}

void NestedDeviceChainSlot::setNestedDeviceChain(NestedDeviceChain* target)
{
    NestedDeviceChainSlotBase::setNestedDeviceChain(target);
    // Checked before nodeForInsert, which would otherwise make a node that no message carries.
    if (!postsToNode(*this))
        return;
    // Read back from the base, so the message follows what the model now holds.
    NestedDeviceChain* held = getNestedDeviceChain();
    line::nested_device_chain_slot::postChain(*this, held ? nodeForInsert(*held) : nullptr);
}

} // namespace kvl::core
