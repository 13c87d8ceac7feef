#pragma once

#include "kavel_core/EngineObject.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

#include <cstdint>

namespace kvl::core {

// How a link's message names the target's node.
enum class TargetNode {
    current, // the node the target has now, if any
    made,    // the target's node, made on demand
};

// The node that a link to `target` names: null for a null target (or a target without a current
// node, for TargetNode::current).
inline mirror::EngineObjectNode* targetNode(EngineObject* target, TargetNode which)
{
    if (!target)
        return nullptr;
    return which == TargetNode::made ? target->getEngineNode() : target->engineNodeIfCreated();
}

// Posts message `message` to `object`'s node with the node of `target` (a null reference for a
// null target or a target without a current node). Nothing, and no node made, while `object` has
// no node. Model thread.
inline void postTargetNode(EngineObject& object, std::int32_t message, EngineObject* target, TargetNode which)
{
    if (object.engineNodeIfCreated())
        object.postAttributeChange(message, engine::Arguments::withNodeRef(targetNode(target, which)));
}

// The same through a generated line post, `post(object, node)`.
template <class Object>
void postTargetNode(Object& object, void (*post)(Object&, mirror::EngineObjectNode*), EngineObject* target,
                    TargetNode which)
{
    if (object.engineNodeIfCreated())
        post(object, targetNode(target, which));
}

// The model object of argument `index` of an action as T: null unless the argument is a node
// reference to the node of a T. The caller checks that the argument exists.
template <class T> T* objectAt(const engine::Arguments& arguments, std::int32_t index)
{
    if (arguments.tag(index) != engine::Arguments::Tag::nodeRef)
        return nullptr;
    auto* node = dynamic_cast<mirror::EngineObjectNode*>(arguments.nodeRefAt(index));
    return node ? dynamic_cast<T*>(node->modelObject()) : nullptr;
}

} // namespace kvl::core
