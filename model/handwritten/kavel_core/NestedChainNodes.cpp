// The nodes of chains inside devices as the model builds them: nested chains, parallel layer
// containers, chain slots and drum pads. Model thread.

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/DrumPads.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NestedDeviceChainSlot.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/ParallelNestedDeviceChainContainer.h"
#include "kavel_core/PreviewNotePlayer.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/DrumPadsNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/chains/NestedDeviceChainSlotNode.h"

#include <cstring>

namespace kvl::core {

namespace {

// The container's chains, in order, into its node's list (while the node is unreachable).
void createChainNodes(MultiNestedDeviceChainContainer& container, MultiNestedDeviceChainContainerNode& node)
{
    // Drum pads and parallel containers share this path, since both are passed as the multi
    // container; index i of the container gives child i of the node.
    createChildNodesFrom(node, messages::childrenRelation, container.nestedDeviceChainsCount(),
                         [&container](std::int32_t i) { return container.nestedDeviceChainAt(i); });
}

} // namespace

// The active flag goes in through the constructor; the rest is gathered into one parts record and
// handed over in a single sync before the node is returned.
EngineObjectNode* NestedDeviceChain::createEngineNode()
{
    auto* node = new NestedDeviceChainNode(this, getActive());
    NestedDeviceChainParts parts;
    parts.chain = nodeOf<DeviceChainNode>(getDeviceChain());
    parts.mixer = nodeOf<MixerModuleNode>(getMixer());
    parts.isForDrums = getIsForDrums();
    parts.playNote = getPlayNote();
    parts.compensationLatency = getCompensationLatencyInSamples();
    node->sync(parts);
    return node;
}

// The slot's node takes the node of its one chain before anyone else sees it.
EngineObjectNode* NestedDeviceChainSlot::createEngineNode()
{
    auto* node = new NestedDeviceChainSlotNode(this);
    node->sync(nodeOf<NestedDeviceChainNode>(getNestedDeviceChain()));
    return node;
}

EngineObjectNode* ParallelNestedDeviceChainContainer::createEngineNode()
{
    auto* node = new ParallelNestedDeviceChainContainerNode(this, formatOf(*this));
    createChainNodes(*this, *node);
    return node;
}

// The choke table goes in with the constructor, then the pads' chains, and last the note observer
// and the preview note player.
EngineObjectNode* DrumPads::createEngineNode()
{
    const std::vector<messages::drum_pads::ChokeEntry> table = chokeTable();
    // An empty table leaves the block null with a count of 0, so nothing of size zero is
    // allocated.
    void* block = nullptr;
    if (!table.empty()) {
        // Sized in bytes, while the node is told the number of entries: with entries of 8 bytes,
        // three of them need 24 bytes and a count of 3.
        block = engine::Arguments::allocateBlock(table.size() * sizeof table[0]);
        // The table is a local vector that ends with this method, so the node needs a copy of its
        // own.
        std::memcpy(block, table.data(), table.size() * sizeof table[0]);
    }
    auto* node = new DrumPadsNode(this, formatOf(*this), block, static_cast<std::int32_t>(table.size()));
    createChainNodes(*this, *node);
    node->sync(nodeOf<ComponentNode>(getNoteObserver()), nodeOf<ComponentNode>(getPreviewNotePlayer()));
    return node;
}

} // namespace kvl::core
