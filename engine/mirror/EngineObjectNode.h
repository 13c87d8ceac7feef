#pragma once

#include "engine/core/graph/EngineNode.h"

#include <cstdint>
#include <vector>

namespace engine {
class Arguments;
class EngineServices;
} // namespace engine

namespace kvl::core {
class EngineObject;
} // namespace kvl::core

namespace kvl::mirror {

class EngineCommandBatch;

// The engine node of a mirrored model object. The model object creates it lazily, keeps it, and
// never owns it back: the node only points at its object. Nodes receive the engine's commands at
// the start of a slice (child inserted and removed, relation cleared, message, component removed)
// through the operations below.
//
// Constructed, synchronised (syncFromModel, resolveReferences, prepare) on the model thread while
// not yet reachable; everything else runs on the audio thread.
class EngineObjectNode : public engine::EngineNode
{
public:
    explicit EngineObjectNode(core::EngineObject* object) noexcept : object_(object) {}
    // Leaves the orphans being collected, if it is one of them.
    ~EngineObjectNode() override;
    EngineObjectNode(const EngineObjectNode&) = delete;
    EngineObjectNode& operator=(const EngineObjectNode&) = delete;

    // While a removed component and its node are deleted (model thread), the nodes its descendants
    // drop may belong to the node tree being deleted (deleted with it) or to no node at all (a
    // device listed in a chain's devices but not played, a part that a node refers to without
    // owning it). The collector keeps every dropped node that has not been deleted since and
    // deletes them as it ends, after the tree; a node leaves it as it is deleted. One per thread
    // at a time, for the scope of one deletion; no node is reachable from an audio thread then. A
    // collector made while another one collects on the thread joins it: what it collects goes
    // when the outer one ends (the engine's teardown deletes released components within the
    // deletion of its node tree).
    class OrphanCollector
    {
    public:
        OrphanCollector();
        // Deletes the nodes still collected, unless it joined an outer collector.
        ~OrphanCollector();
        OrphanCollector(const OrphanCollector&) = delete;
        OrphanCollector& operator=(const OrphanCollector&) = delete;

        // The nodes collected and not deleted since, owners first, taken out of the collector for
        // the caller to delete later (in that order, under a collector of its own); none when the
        // collector joined an outer one, which keeps them.
        std::vector<EngineObjectNode*> takeCollected();

    private:
        bool joined_;
    };
    // Hands `node`, dropped by its model object, to this thread's collector; false when none is
    // collecting (the node is then left to whoever owns it).
    static bool collectOrphan(EngineObjectNode* node);

    // A plain node has no ports: both are fatal "Not implemented: This object is not connectable!".
    const engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // The services of the engine the node is made for (meter memory, settings, file ids): called by
    // the model object that made the node, before the node is prepared or reaches the engine.
    // Nodes that write meters or read settings keep what they need. Model thread.
    virtual void useServices(engine::EngineServices&) {}
    // Readies a freshly created node where its owner needs that before insertion.
    virtual void prepare() {}
    // Three spaces per depth level and the node's class name, one line on standard output.
    virtual void dump(std::int32_t depth);
    // After the node was inserted into a module.
    virtual void inserted(EngineObjectNode* parent);
    // Before the node is taken out of a module.
    virtual void removing(EngineObjectNode* parent);
    // The node's component was removed from the model (audio thread); the node goes back to the
    // model thread, which deletes the component and then the node.
    virtual void removed() {}
    // The nodes that the model object refers to (without owning) may have appeared.
    virtual void resolveReferences(core::EngineObject* modelObject);
    // Reads the model's current state (model thread).
    virtual void syncFromModel() {}
    // Model thread, as a child command for this node is posted (and ahead of the direct calls of
    // createChildNodes): the node's planned structure, from which run orders are built. Nothing by
    // default.
    virtual void planChildInserted(std::int32_t, EngineObjectNode*, std::int64_t) {}
    virtual void planChildRemoved(std::int32_t, EngineObjectNode*, std::int64_t) {}
    virtual void planRelationCleared(std::int32_t) {}
    // Model thread, as a message command for this node is posted: true when the node then needs
    // prepareRoom at the batch's commit (something the message calls for is made there). The
    // arguments are only read. False by default.
    virtual bool planMessage(std::int32_t, const engine::Arguments*) { return false; }
    // Model thread, at the commit of a batch that posted child commands to this node (or a message
    // whose planMessage asked for it): adds to the batch the larger storage its lists need before
    // those commands apply. Nothing by default (module nodes' child lists are prepared by the queue
    // itself).
    virtual void prepareRoom(EngineCommandBatch&) {}
    // The child operations of a node class without children are fatal "Not implemented".
    virtual void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index);
    virtual void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index);
    virtual void relationCleared(std::int32_t relation);
    // The parent node (set by attach); null at the root and while detached.
    virtual EngineObjectNode* getParent() const;
    // The enclosing node that answers the query (generic module nodes answer with themselves);
    // the base asks its parent, and the root answers null.
    virtual EngineObjectNode* queryParentChain();

    // Fills relation `relation` from a model relationship's items (pointers to engine objects, in
    // model order): childInserted with each item's node, created on demand, at the item's index.
    // Called directly, not through the command queue, by constructors and syncFromModel while
    // this node is not yet reachable from the audio thread. Null items, and items whose class
    // makes no node, are passed over (no child is ever null).
    template <class Items> void createChildNodes(std::int32_t relation, const Items& items)
    {
        std::int64_t index = 0;
        for (const auto& item : items) {
            if (EngineObjectNode* child = item ? item->getEngineNode() : nullptr) {
                planChildInserted(relation, child, index);
                childInserted(relation, child, index);
            }
            ++index;
        }
    }

    core::EngineObject* modelObject() const noexcept { return object_; }

private:
    core::EngineObject* object_;
};

} // namespace kvl::mirror
