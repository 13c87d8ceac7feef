#pragma once

#include "kavel_core/EngineObject.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"

namespace kvl::core {

// The release hook of a sample resource (`release`: the engine object's). No parent node owns a
// resource's node (components and zones only refer to it), so when the engine object only drops it
// (the queue deletes a subtree that the audio thread has let go, or no engine runs any more), the
// resource deletes it. `context`: the one the node was made in (the object's tree may be half
// destroyed by now). Model thread.
template <class Release>
bool releaseUnownedNode(const EngineObject& object, const mirror::EngineContext* context, Release release)
{
    mirror::EngineObjectNode* node = object.engineNodeIfCreated();
    const mirror::EngineCommandQueue* queue = context ? context->queue() : nullptr;
    const bool letGo = node && context && (!queue || queue->isDeletingReleasedComponents());
    if (!release())
        return false;
    // Inside the deletion of a removed component the node goes with the other dropped nodes, after
    // the owners dropped before it and before what it owns (its meter helper's node, which that
    // helper drops later): deleting it here would leave the helper dropping a deleted node.
    if (letGo && !mirror::EngineObjectNode::collectOrphan(node))
        delete node;
    return true;
}

} // namespace kvl::core
