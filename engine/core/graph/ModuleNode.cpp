/*
 * Runs a module's children in order, directly or through a flattened list, and notifies them as
 * they join and leave. A flattening module rebuilds flattened_ on every call, taking in the
 * children of nested flattening modules, then gives it to the shared executor or runs it itself.
 * Loops over the child lists count up from 0 until childList returns null, so a gap in the
 * numbering would hide the later lists.
 */
#include "engine/core/graph/ModuleNode.h"

#include "engine/core/graph/ComponentExecutor.h"

#include <algorithm>

namespace kvl::core {

engine::ProcessFunction ModuleNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&ModuleNode::processChildren>(this);
}

void ModuleNode::dump(std::int32_t depth)
{
    EngineObjectNode::dump(depth);
    for (std::int32_t i = 0; ChildList* list = childList(i); ++i) {
        for (ComponentNode* child : *list)
            child->dump(depth + 1);
    }
}

void ModuleNode::syncFromModel()
{
    // Reserved ahead so that collect can refill the list without allocating up to this size;
    // clearing keeps the capacity.
    if (flattens() && flattened_.capacity() < flattenedReserve)
        flattened_.reserve(flattenedReserve);
}

void ModuleNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // Asked once, so that attach and inserted are either both called or both skipped; insertChild
    // runs in both cases.
    const bool accepted = acceptsChild(relation, child, index);
    if (accepted)
        child->attach(this);
    insertChild(relation, child, index);
    if (accepted)
        child->inserted(this);
}

void ModuleNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (acceptsChild(relation, child, index)) {
        // The child hears of its removal before its parent is reset and before removeChild runs,
        // the reverse of childInserted.
        child->removing(this);
        child->attach(nullptr);
    }
    removeChild(relation, child, index);
}

void ModuleNode::relationCleared(std::int32_t relation)
{
    if (ChildList* list = childList(relation)) {
        for (ComponentNode* child : *list) {
            child->removing(this);
            child->attach(nullptr);
        }
    }
    clearChildren(relation);
}

void ModuleNode::collectFlattened(const engine::BlockContext& context, std::vector<FlattenedEntry>& list)
{
    for (std::int32_t i = 0; ChildList* children = childList(i); ++i) {
        for (ComponentNode* child : *children) {
            // Tested before the module check, so a nested module without a process function drops
            // its whole subtree.
            if (child->processFunction().isNone())
                continue;
            auto* module = child->isModuleNode() ? static_cast<ModuleNode*>(child) : nullptr;
            // A runnable nested flattening module is replaced by its children; listing the module
            // itself would make it flatten again during the run.
            if (!module || !module->flattens())
                list.push_back({child, &context});
            else if (module->isRunnable())
                module->collectFlattened(context, list);
        }
    }
}

void ModuleNode::processChildren(const engine::BlockContext& context)
{
    if (flattens()) {
        processFlattenedParallel(context);
        return;
    }
    for (std::int32_t i = 0; ChildList* children = childList(i); ++i) {
        for (ComponentNode* child : *children)
            child->processFunction()(context);
    }
}

void ModuleNode::collect(const engine::BlockContext& context)
{
    flattened_.clear();
    collectFlattened(context, flattened_);
}

void ModuleNode::runFlattenedSerially()
{
    for (const FlattenedEntry& entry : flattened_)
        entry.component->processFunction()(*entry.context);
}

void ModuleNode::processFlattenedSerial(const engine::BlockContext& context)
{
    collect(context);
    runFlattenedSerially();
}

void ModuleNode::processFlattenedParallel(const engine::BlockContext& context)
{
    collect(context);
    // Tested before acquire, so that a list over capacity does not claim the executor.
    if (flattened_.size() > static_cast<std::size_t>(ComponentExecutor::capacity)) {
        runFlattenedSerially();
        return;
    }
    ComponentExecutor* executor = ComponentExecutor::acquire();
    // Also null while another caller holds the executor; the list then runs here, in order.
    if (!executor) {
        runFlattenedSerially();
        return;
    }
    for (const FlattenedEntry& entry : flattened_)
        executor->add(entry.component, entry.context);
    executor->run();
    ComponentExecutor::release();
}

} // namespace kvl::core
