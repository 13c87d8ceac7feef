#pragma once

#include "kavel_core/EngineObjectBase.h"

#include "engine/mirror/ModelActionTarget.h"
#include "olvest/core/attributes/AttributeField.h"

#include <cstdint>

namespace engine {
class Arguments;
}

namespace kvl::mirror {
class EngineCommandQueue;
class EngineContext;
class EngineObjectNode;
} // namespace kvl::mirror

namespace kvl::core {

// The engine's side of every model object that may have a node in the processing graph. The
// object creates its node on first request and keeps a plain pointer to it (the node belongs to
// its parent node, or to the engine for the root), posts attribute messages and relationship
// changes to it through the engine command queue, and runs the actions that the audio thread
// sends back. The queue is that of the engine running the object's document, reached through the
// document's context (engineContext); objects of different documents post to different engines. An object
// whose node exists outlives its last reference until the audio thread has let go of the node: the queue
// deletes both then.
//
// Model thread only ("Object Manager"), inside the document's change transactions.
class EngineObject : public EngineObjectBase, public mirror::ModelActionTarget
{
public:
    EngineObject();
    ~EngineObject() override;

    // The node, created (createEngineNode), stored and announced (engineNodeCreated) on the first
    // request. Node constructors ask related objects for theirs, so a whole subtree of nodes is
    // built on the model thread before any of it is reachable from the audio thread.
    mirror::EngineObjectNode* getEngineNode();
    // The node if one was created, else null; creates nothing.
    mirror::EngineObjectNode* engineNodeIfCreated() const noexcept { return engineNode_; }

    // Builds this object's node. Classes with a node class of their own implement it; the others
    // get a silent node (SilentNode), and one line on standard error names the class.
    virtual mirror::EngineObjectNode* createEngineNode();
    // An action that the audio side posted for this object; nothing by default.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;
    // Right after the node has been stored; nothing by default.
    virtual void engineNodeCreated(mirror::EngineObjectNode* node);
    // The parent's answer when the parent is an engine object, else true.
    virtual bool isInEngine() const;

    // The context of the engine this object's node belongs to: the one set here, else the nearest
    // engine object's above it, else the one held by the manager of the object's tree; null when there is
    // none. Taken when the node is created and kept with it.
    mirror::EngineContext* engineContext() const;
    // For a root that no manager holds (a document built apart, a test); before its node exists.
    void setEngineContext(mirror::EngineContext* context) noexcept { context_ = context; }

    // The parent of `object` when that parent is an engine object with a node, else null: where a
    // plain model object that an engine object holds (a value type, a time signature) posts.
    static EngineObject* parentWithNode(const olvest::core::ModelObject& object);

    // Hands `arguments` (owned) to this object's node as message `messageId` in the open command
    // batch. Without a node, or without a queue to post to (no engine), the arguments are deleted
    // and nothing is posted: a node built later reads the model's current state.
    void postAttributeChange(std::int32_t messageId, engine::Arguments* arguments);

    bool liesWithin(const mirror::ModelActionTarget* component) const override;
    // The release hook. With a node while its engine exists (and the queue is not deleting released
    // components), the node goes to the audio thread with a component-removed command and the
    // queue keeps this object until the node comes back: false. Otherwise the node pointer is
    // dropped and the object is deleted now: true.
    bool prepareForDeletion() override;

    // Test benches only: takes `node` as this object's node (created elsewhere), as getEngineNode
    // takes a created one; the object has none yet.
    void adoptEngineNodeForTesting(mirror::EngineObjectNode* node);

protected:
    // The apply hook of a member with an engine message: stores `value` when it differs from
    // `field`, and only then posts the stored value to the node (an enumeration value as the int64
    // of its ordinal).
    template <class Field, class Value>
    void storeAndPost(std::int32_t message, Field& field, const Value& value)
    {
        if (olvest::core::storeIfChanged(field, value) && engineNode_)
            postAttributeChange(message, argumentsOf(static_cast<Value>(field)));
    }
    // A hook that posts in every case: stores `value` when it differs, then posts what the field
    // holds, so a value that was refused (a NaN) never reaches the node.
    template <class Field, class Value>
    void storeAndPostAlways(std::int32_t message, Field& field, const Value& value)
    {
        olvest::core::storeIfChanged(field, value);
        if (engineNode_)
            postAttributeChange(message, argumentsOf(static_cast<Value>(field)));
    }
    static engine::Arguments* argumentsOf(bool value);
    static engine::Arguments* argumentsOf(std::int32_t value);
    static engine::Arguments* argumentsOf(std::int64_t value);
    static engine::Arguments* argumentsOf(float value);
    static engine::Arguments* argumentsOf(double value);
    static engine::Arguments* argumentsOf(olvest::core::EnumValue* value);

    // The relationship hooks of classes whose nodes keep child nodes, for relation `relation` of
    // this object's node. Each posts nothing while this object has no node or no queue exists.
    // After the generated insert: the child's node (prepared first when asked), then child
    // inserted.
    void postChildInserted(std::int32_t relation, EngineObject* child, std::int64_t index,
                           bool prepare = false);
    // Before the generated remove: child removed, with the child's current node.
    void postChildRemoved(std::int32_t relation, EngineObject* child, std::int64_t index);
    // Before the generated clear.
    void postRelationCleared(std::int32_t relation);

private:
    // The queue of the node's engine; null without a node or an engine.
    mirror::EngineCommandQueue* engineQueue() const;

    mirror::EngineObjectNode* engineNode_ = nullptr;
    mirror::EngineContext* context_ = nullptr;
};

} // namespace kvl::core
