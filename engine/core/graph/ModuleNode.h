#pragma once

#include "engine/core/graph/ChildList.h"
#include "engine/core/graph/ComponentNode.h"

#include <cstdint>
#include <vector>

namespace kvl::core {

// A component and the context to call it with, in a module's flattened list.
struct FlattenedEntry
{
    ComponentNode* component;
    const engine::BlockContext* context;
};

// A component that runs child components: list by list, each list in order, or (when it flattens)
// as one flattened list of all runnable descendants, serially or on the installed
// ComponentExecutor. Concrete modules hold the child lists and implement the typed list
// operations; this class applies the child commands and runs the children.
//
// The flattened list keeps its capacity between slices; syncFromModel reserves 1024 entries for a
// flattening module, so that collecting it allocates nothing in the steady state.
class ModuleNode : public ComponentNode
{
public:
    static constexpr std::int32_t flattenedReserve = 1024;

    explicit ModuleNode(EngineObject* object) noexcept : ComponentNode(object) {}

    // {this, processChildren}.
    engine::ProcessFunction getProcessFunction() override;
    // Own line, then every child of every list one level deeper.
    void dump(std::int32_t depth) override;
    void syncFromModel() override;
    bool isModuleNode() override { return true; }
    // Attaches an accepted child to this module, inserts it, then tells it.
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Detaches an accepted child, then takes it out.
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Detaches every child of the relation's list, then clears it.
    void relationCleared(std::int32_t relation) override;

    // Appends this module's runnable components (children with a process function; the
    // descendants of children that flatten themselves) to a flattened list.
    virtual void collectFlattened(const engine::BlockContext& context, std::vector<FlattenedEntry>& list);
    // Whether a flattening child module takes part in its parent's flattened list at all.
    virtual bool isRunnable() { return true; }
    // Whether this module runs its descendants as one flattened list.
    virtual bool flattens() { return false; }
    // The i-th child list (also the list a relation id fills); null past the last.
    virtual ChildList* childList(std::int32_t) { return nullptr; }
    // Whether a child inserted through this relation is a processing child of this module.
    virtual bool acceptsChild(std::int32_t, EngineObjectNode*, std::int64_t) { return true; }
    virtual void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) = 0;
    virtual void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) = 0;
    virtual void clearChildren(std::int32_t relation) = 0;

    // The module's routine, once per slice.
    void processChildren(const engine::BlockContext& context);
    void processFlattenedSerial(const engine::BlockContext& context);
    // On the installed executor; serially when there is none, it is busy, or the list holds more
    // than ComponentExecutor::capacity entries.
    void processFlattenedParallel(const engine::BlockContext& context);

    const std::vector<FlattenedEntry>& flattenedList() const noexcept { return flattened_; }

private:
    void collect(const engine::BlockContext& context);
    void runFlattenedSerially();

    std::vector<FlattenedEntry> flattened_;
};

} // namespace kvl::core
