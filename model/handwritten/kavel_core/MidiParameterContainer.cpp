/*
 * Makes the container's node with its pitch bend and channel pressure nodes, then fills its child
 * list with the controllers' nodes. Room is reserved before the children go in, and prepare runs
 * last, when they are listed.
 */
#include "kavel_core/MidiParameterContainer.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/MidiPassthroughValueAtom.h"
#include "kavel_core/Track.h"

#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"

#include <algorithm>

namespace kvl::core {

mirror::EngineObjectNode* MidiParameterContainer::createEngineNode()
{
    // A track's container gets its output's room from the track, once notes can reach it.
    auto* node = new mirror::MidiParameterContainerNode(
        this, nodeOf<mirror::MidiPassthroughValueAtomNode>(getPitchBend()),
        nodeOf<mirror::MidiPassthroughValueAtomNode>(getChannelPressure()),
        dynamic_cast<const Track*>(getParent()) != nullptr);
    node->ownParts();
    // Room for at least 128 children: 5 controllers reserve 128, while 200 reserve 200.
    node->reserve(std::size_t(std::max(controllersCount(), 128)));
    createChildNodesFrom(*node, messages::childrenRelation, controllersCount(),
                         [this](std::int32_t i) { return controllerAt(i); });
    node->prepare();
    return node;
}

} // namespace kvl::core
