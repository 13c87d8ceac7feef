#pragma once

#include "engine/core/graph/RunOrder.h"
#include "engine/mirror/ChildList.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class PreparedSwap;

// A component that runs child components: list by list, each list in order, or (when it flattens)
// as one run order of all runnable descendants, serially or on the engine's executor
// (BlockContext::executor). Concrete modules hold the child lists and implement the typed list
// operations; this class applies the child commands and runs the children.
//
// A flattening module's run order is built on the model thread from the planned lists, for every
// batch that changes the module or a flattening module below it, and swapped in with the batch
// (EngineCommandQueue); the old order goes back with the batch. A slice only runs the order. The
// order holds every planned child (one without a process function runs as nothing); a flattening
// child module's descendants come in its place behind a gate that skips them while the child
// caches no process function. Whether a child flattens or is runnable, and the dependencies of the
// components, are read when the order is built: a node that changes them posts a new order.
class ModuleNode : public ComponentNode
{
public:
    explicit ModuleNode(core::EngineObject* object) noexcept : ComponentNode(object) {}

    // The node as a module node; null for any other node.
    static ModuleNode* asModule(EngineObjectNode* node);

    // {this, processChildren}.
    engine::ProcessFunction getProcessFunction() override;
    // Own line, then every child of every list one level deeper.
    void dump(std::int32_t depth) override;
    bool isModuleNode() override { return true; }
    // Attaches an accepted child to this module, inserts it, then tells it.
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Detaches an accepted child, then takes it out.
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Detaches every child of the relation's list, then clears it.
    void relationCleared(std::int32_t relation) override;
    // The same on the planned lists (model thread).
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planRelationCleared(std::int32_t relation) override;

    // Whether a flattening child module takes part in its parent's run order at all.
    virtual bool isRunnable() { return true; }
    // Whether this module runs its descendants as one run order.
    virtual bool flattens() { return false; }
    // The i-th child list (also the list a relation id fills); null past the last.
    virtual ChildList* childList(std::int32_t) { return nullptr; }
    // The i-th list of the children that run (in the run order, or list by list); null past the
    // last. The child lists by default; a module that keeps children it runs itself (the document
    // root's hardware and note lists) names only those that run.
    virtual ChildList* runList(std::int32_t i) { return childList(i); }
    // Whether a child inserted through this relation is a processing child of this module.
    virtual bool acceptsChild(std::int32_t, EngineObjectNode*, std::int64_t) { return true; }
    // Whether this relation's children are this module's dependencies (getDependencies): a child
    // command for it changes the run orders of the flattening modules above.
    virtual bool listsDependencies(std::int32_t) { return false; }
    virtual void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) = 0;
    virtual void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) = 0;
    virtual void clearChildren(std::int32_t relation) = 0;

    // Model thread.

    // The module whose planned list holds this one; null when none does.
    ModuleNode* plannedParent() const noexcept { return plannedParent_; }
    // The run order of the planned structure: this module's runnable descendants, flattening child
    // modules expanded, with the dependencies among them.
    std::unique_ptr<engine::RunOrder> buildRunOrder();
    // The order built now, as a swap for the batch that makes the planned structure live.
    std::unique_ptr<PreparedSwap> prepareRunOrder();
    // Builds and installs the orders of this module and of every flattening module planned below
    // it, at once: only while the module is not reachable from the audio thread (a root before the
    // engine installs it).
    void installRunOrders();

    // Audio thread.

    // The module's routine, once per slice.
    void processChildren(const engine::BlockContext& context);
    // The run order, serially; the lists one by one while no order has been installed.
    void processFlattenedSerial(const engine::BlockContext& context);
    // On the context's executor; serially when there is none or it declines.
    void processFlattenedParallel(const engine::BlockContext& context);

    const engine::RunOrder* runOrder() const noexcept { return runOrder_.get(); }

private:
    class RunOrderSwap;

    void processLists(const engine::BlockContext& context);
    void collect(engine::RunOrder& order);

    std::unique_ptr<engine::RunOrder> runOrder_;
    ModuleNode* plannedParent_ = nullptr;
};

} // namespace kvl::mirror
