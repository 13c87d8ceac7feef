#include "kavel_core/EngineObject.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/SilentNode.h"
#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/objects/TreeManager.h"
#include "olvest/core/types/EnumValue.h"

#include "base/core/Assertion.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <utility>

namespace kvl::core {

EngineObject::EngineObject() = default;

EngineObject::~EngineObject() = default;

mirror::EngineObjectNode* EngineObject::getEngineNode()
{
    if (!engineNode_) {
        // The node stays with the engine of the document the object is in now.
        context_ = engineContext();
        mirror::EngineObjectNode* node = createEngineNode();
        if (node && context_)
            node->useServices(context_->services());
        engineNode_ = node;
        engineNodeCreated(node);
    }
    return engineNode_;
}

void EngineObject::adoptEngineNodeForTesting(mirror::EngineObjectNode* node)
{
    BASE_ASSERT(!engineNode_);
    context_ = engineContext();
    engineNode_ = node;
}

engine::Arguments* EngineObject::argumentsOf(bool value)
{
    return engine::Arguments::withBool(value);
}

engine::Arguments* EngineObject::argumentsOf(std::int32_t value)
{
    return engine::Arguments::withInt32(value);
}

engine::Arguments* EngineObject::argumentsOf(std::int64_t value)
{
    return engine::Arguments::withInt64(value);
}

engine::Arguments* EngineObject::argumentsOf(float value)
{
    return engine::Arguments::withFloat(value);
}

engine::Arguments* EngineObject::argumentsOf(double value)
{
    return engine::Arguments::withDouble(value);
}

engine::Arguments* EngineObject::argumentsOf(olvest::core::EnumValue* value)
{
    return engine::Arguments::withInt64(value ? value->getValueId() : 0);
}

mirror::EngineObjectNode* EngineObject::createEngineNode()
{
    // The engine goes on without this object's sound; one line says which class is missing.
    base::core::StringBuilder line("No engine node for class ");
    line.appendString(getDefinition()->getQualifiedName());
    line.append(": it stays silent");
    base::core::standardError->writeLine(line.toString());
    return new mirror::SilentNode(this);
}

void EngineObject::handleEngineAction(std::int32_t, engine::Arguments*) {}

void EngineObject::engineNodeCreated(mirror::EngineObjectNode*) {}

bool EngineObject::isInEngine() const
{
    if (const auto* parent = dynamic_cast<const EngineObject*>(getParent()))
        return parent->isInEngine();
    return true;
}

mirror::EngineContext* EngineObject::engineContext() const
{
    if (context_)
        return context_;
    // The nearest engine object above, past plain objects between (a preview session).
    for (const olvest::core::ModelObject* above = getParent(); above; above = above->getParent()) {
        if (const auto* holder = dynamic_cast<const EngineObject*>(above))
            return holder->engineContext();
    }
    auto* source = dynamic_cast<mirror::EngineContextSource*>(olvest::core::TreeManager::of(this));
    return source ? &source->engineContext() : nullptr;
}

mirror::EngineCommandQueue* EngineObject::engineQueue() const
{
    // Only a node's commands are posted, to the engine the node was made for.
    return engineNode_ && context_ ? context_->queue() : nullptr;
}

EngineObject* EngineObject::parentWithNode(const olvest::core::ModelObject& object)
{
    auto* parent = dynamic_cast<EngineObject*>(object.getParent());
    return parent && parent->engineNode_ ? parent : nullptr;
}

void EngineObject::postAttributeChange(std::int32_t messageId, engine::Arguments* arguments)
{
    mirror::EngineCommandQueue* queue = engineQueue();
    if (!engineNode_ || !queue) {
        delete arguments;
        return;
    }
    queue->postCommand(mirror::EngineCommandQueue::makeAttributeCommand(engineNode_, messageId, arguments));
}

void EngineObject::postChildInserted(std::int32_t relation, EngineObject* child, std::int64_t index,
                                     bool prepare)
{
    mirror::EngineCommandQueue* queue = engineQueue();
    if (!engineNode_ || !queue || !child)
        return;
    mirror::EngineObjectNode* childNode = child->getEngineNode();
    if (prepare)
        childNode->prepare();
    queue->postChildInserted(engineNode_, relation, childNode, index);
}

void EngineObject::postChildRemoved(std::int32_t relation, EngineObject* child, std::int64_t index)
{
    mirror::EngineCommandQueue* queue = engineQueue();
    mirror::EngineObjectNode* childNode = child ? child->engineNode_ : nullptr;
    // A child without a node was never inserted into this object's node.
    if (!engineNode_ || !queue || !childNode)
        return;
    queue->postChildRemoved(engineNode_, relation, childNode, index);
}

void EngineObject::postRelationCleared(std::int32_t relation)
{
    if (mirror::EngineCommandQueue* queue = engineQueue(); engineNode_ && queue)
        queue->postRelationCleared(engineNode_, relation);
}

bool EngineObject::liesWithin(const mirror::ModelActionTarget* component) const
{
    for (const olvest::core::ModelObject* object = this; object; object = object->getParent()) {
        const auto* target = dynamic_cast<const mirror::ModelActionTarget*>(object);
        if (target && target == component)
            return true;
    }
    return false;
}

bool EngineObject::prepareForDeletion()
{
    mirror::EngineCommandQueue* queue = engineQueue();
    if (engineNode_ && queue && !queue->isDeletingReleasedComponents()) {
        // The audio thread may still reach the node, and the node its object: both stay until the
        // node comes back.
        queue->postComponentRemoved(this, engineNode_);
        return false;
    }
    // Deleted inside the deletion of a removed component (or with no engine left): the node is
    // deleted with that component's node tree, or after it when the tree does not own it (once the
    // batches that may still name it came back; the actions it posts meanwhile are dropped).
    if (engineNode_ && queue)
        queue->objectDeletedWithReleased(this, engineNode_);
    mirror::EngineObjectNode::collectOrphan(std::exchange(engineNode_, nullptr));
    return true;
}

} // namespace kvl::core
