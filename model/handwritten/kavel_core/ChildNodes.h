#pragma once

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "kavel_core/EngineObject.h"

#include <cstdint>

namespace kvl::core {

// node.createChildNodes for a generated one-to-many: items 0 to count - 1 through `at`, each one's
// node created on demand and handed to the node's relation at the item's index (null items
// passed over). Model thread, while the node is not reachable.
template <class At>
void createChildNodesFrom(EngineObjectNode& node, std::int32_t relation, std::int32_t count, At at)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (EngineObject* item = at(i)) {
            EngineObjectNode* child = item->getEngineNode();
            node.planChildInserted(relation, child, i);
            node.childInserted(relation, child, i);
        }
    }
}

// Whether posting a child command reaches a node: this object has one and an engine runs it.
inline bool postsToNode(const EngineObject& object)
{
    const EngineContext* context = object.engineContext();
    return object.engineNodeIfCreated() && context && context->queue();
}

} // namespace kvl::core
