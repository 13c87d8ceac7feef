#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "kavel_core/EngineObject.h"
#include "olvest/core/types/EnumValue.h"

#include <cstdint>

namespace kvl::core {

// node.createChildNodes for a generated one-to-many: items 0 to count - 1 through `at`, each one's
// node created on demand and handed to the node's relation at the item's index (null items, and
// items whose class makes no node, passed over). Model thread, while the node is not reachable.
template <class At>
void createChildNodesFrom(mirror::EngineObjectNode& node, std::int32_t relation, std::int32_t count, At at)
{
    for (std::int32_t i = 0; i < count; ++i) {
        EngineObject* item = at(i);
        if (mirror::EngineObjectNode* child = item ? item->getEngineNode() : nullptr) {
            node.planChildInserted(relation, child, i);
            node.childInserted(relation, child, i);
        }
    }
}

// The processing format of the engine that runs `object`'s document; the default without one.
inline engine::ProcessingFormat formatOf(const EngineObject& object)
{
    const mirror::EngineContext* context = object.engineContext();
    return context ? context->format() : engine::ProcessingFormat{};
}

// An enumeration value's ordinal as a node takes it; 0 for none.
inline std::int32_t ordinalOf(const olvest::core::EnumValue* value)
{
    return value ? static_cast<std::int32_t>(value->getValueId()) : 0;
}

// The node of a related object, made when missing, as the node class the owner wants; null
// without the object or for a node of another class. Model thread.
template <class Node> Node* nodeOf(EngineObject* related)
{
    return related ? dynamic_cast<Node*>(related->getEngineNode()) : nullptr;
}

// The node of an owned related object, made on demand; null for none. Model thread.
inline mirror::EngineObjectNode* madeNode(EngineObject* object)
{
    return object ? object->getEngineNode() : nullptr;
}

// The node that a merely referenced object has now; null for none (none is made here).
inline mirror::EngineObjectNode* currentNode(const EngineObject* object)
{
    return object ? object->engineNodeIfCreated() : nullptr;
}

// madeNode as the node class that `object`'s class is known to make.
template <class Node> Node* madeNodeAs(EngineObject* object)
{
    return static_cast<Node*>(madeNode(object));
}

// Whether posting a child command reaches a node: this object has one and an engine runs it.
inline bool postsToNode(const EngineObject& object)
{
    const mirror::EngineContext* context = object.engineContext();
    return object.engineNodeIfCreated() && context && context->queue();
}

// The node that `item` goes with as its owner posts it inserted: the one it has, or one made here
// and prepared (a node that exists was prepared when it was made). Null when the item's class
// makes no node: such an item stays out of the owner's node. Model thread.
inline mirror::EngineObjectNode* nodeForInsert(EngineObject& item)
{
    if (mirror::EngineObjectNode* node = item.engineNodeIfCreated())
        return node;
    mirror::EngineObjectNode* made = item.getEngineNode();
    if (made)
        made->prepare();
    return made;
}

// A held one-to-one target of `holder` replaced, after the generated setter: `holder`'s node gets
// `post` (a generated line post) with `slot` and the node of `target` (made and prepared here when
// missing) or null, and swaps the new node in on the audio thread. The old target's release posted
// its removal into the same batch, so its node comes back to be deleted only after the holder's node
// has let go of it. Nothing without a node or an engine: a node built later reads the model. Model
// thread.
template <class Holder>
void postHeldTargetReplaced(Holder& holder, void (*post)(Holder&, std::int32_t, mirror::EngineObjectNode*),
                            std::int32_t slot, EngineObject* target)
{
    if (postsToNode(holder))
        post(holder, slot, target ? nodeForInsert(*target) : nullptr);
}

// The item that a generated remove of `item` at `index` takes from a list of `count` items read
// through `at`; null when the remove will refuse (no such index, or another item there), so that
// nothing is posted for a removal that does not happen. A null `item` leaves the choice to the
// index, as the remove does.
template <class At>
EngineObject* itemToRemove(std::int32_t count, std::int32_t index, const EngineObject* item, At at)
{
    if (index < 0 || index >= count)
        return nullptr;
    EngineObject* listed = at(index);
    return !item || listed == item ? listed : nullptr;
}

} // namespace kvl::core
