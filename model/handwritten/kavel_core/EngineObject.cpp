#include "kavel_core/EngineObject.h"

#include "kavel_core/Component.h"
#include "kavel_core/Module.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/EngineObjectNode.h"
#include "engine/core/runtime/EngineCommandQueue.h"

#include "base/core/Assertion.h"

namespace kvl::core {

EngineObject::EngineObject() = default;

EngineObject::~EngineObject() = default;

EngineObjectNode* EngineObject::getEngineNode()
{
    if (!engineNode_) {
        EngineObjectNode* node = createEngineNode();
        engineNode_ = node;
        engineNodeCreated(node);
    }
    return engineNode_;
}

EngineObjectNode* EngineObject::createEngineNode()
{
    BASE_FATAL(base::core::String("Not implemented"));
}

void EngineObject::handleEngineAction(std::int32_t, engine::Arguments*) {}

void EngineObject::engineNodeCreated(EngineObjectNode*) {}

bool EngineObject::isInEngine() const
{
    if (const auto* parent = dynamic_cast<const EngineObject*>(getParent()))
        return parent->isInEngine();
    return true;
}

void EngineObject::postAttributeChange(std::int32_t messageId, engine::Arguments* arguments)
{
    EngineCommandQueue* queue = EngineCommandQueue::current();
    if (!engineNode_ || !queue) {
        delete arguments;
        return;
    }
    queue->postCommand(EngineCommandQueue::makeAttributeCommand(engineNode_, messageId, arguments));
}

void EngineObject::postChildInserted(std::int32_t relation, EngineObject* child, std::int64_t index,
                                     bool prepare)
{
    EngineCommandQueue* queue = EngineCommandQueue::current();
    if (!engineNode_ || !queue || !child)
        return;
    EngineObjectNode* childNode = child->getEngineNode();
    if (prepare)
        childNode->prepare();
    queue->postChildInserted(engineNode_, relation, childNode, index);
}

void EngineObject::postChildRemoved(std::int32_t relation, EngineObject* child, std::int64_t index)
{
    EngineCommandQueue* queue = EngineCommandQueue::current();
    EngineObjectNode* childNode = child ? child->engineNode_ : nullptr;
    // A child without a node was never inserted into this object's node.
    if (!engineNode_ || !queue || !childNode)
        return;
    queue->postChildRemoved(engineNode_, relation, childNode, index);
}

void EngineObject::postRelationCleared(std::int32_t relation)
{
    if (EngineCommandQueue* queue = EngineCommandQueue::current(); engineNode_ && queue)
        queue->postRelationCleared(engineNode_, relation);
}

bool EngineObject::liesWithin(const ModelActionTarget* component) const
{
    for (const olvest::core::ModelObject* object = this; object; object = object->getParent()) {
        const auto* target = dynamic_cast<const ModelActionTarget*>(object);
        if (target && target == component)
            return true;
    }
    return false;
}

bool EngineObject::prepareForDeletion()
{
    EngineCommandQueue* queue = EngineCommandQueue::current();
    if (engineNode_ && !EngineCommandQueue::isDeletingReleasedComponents() &&
        EngineCommandQueue::engineExists() && queue) {
        // The audio thread may still reach the node, and the node its object: both stay until the
        // node comes back.
        queue->postComponentRemoved(this, engineNode_);
        return false;
    }
    engineNode_ = nullptr;
    return true;
}

void Component::monophonicChanged(bool) {}

void Component::polyphonyChanged(std::int32_t) {}

EngineObjectNode* Module::createEngineNode()
{
    BASE_FATAL(
        base::core::String("Illegal state: Not implemented. Make this pure-virtual in the beautiful future "
                           "where we've implemented all the leaf classes."));
}

} // namespace kvl::core
