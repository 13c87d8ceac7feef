/*
 * Keeps a module's children in two states, the live lists that the audio thread walks and the
 * planned lists that the model thread edits ahead of it. The plan methods change the planned side,
 * and a run order is built from it by flattening the descendants and then linking their
 * dependencies. That order reaches the module through a prepared swap, or directly before the
 * module goes live. Each slice then runs the installed order, on the executor or serially, or
 * falls back to the live lists.
 */
#include "engine/mirror/ModuleNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ComponentExecutor.h"
#include "engine/mirror/PreparedSwap.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace kvl::mirror {

// A module's new run order: the swap installs it and keeps the old one.
class ModuleNode::RunOrderSwap final : public PreparedSwap
{
public:
    RunOrderSwap(ModuleNode* module, std::unique_ptr<engine::RunOrder> order) noexcept
        : module_(module), order_(std::move(order))
    {
    }
    // Exchanges two pointers, so nothing is allocated or freed here; the old order stays in this
    // object and dies with it.
    void swapIn() noexcept override { module_->runOrder_.swap(order_); }

private:
    ModuleNode* module_;
    std::unique_ptr<engine::RunOrder> order_;
};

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

void ModuleNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // Asked once, before the list changes. An unaccepted child still goes into the list but is
    // neither attached nor told; an accepted one is attached before the insertion and told after
    // it.
    const bool accepted = acceptsChild(relation, child, index);
    if (accepted)
        child->attach(this);
    insertChild(relation, child, index);
    if (accepted)
        child->inserted(this);
}

void ModuleNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // The answer must match the one given at insertion, or attach and detach would not pair up.
    // The child hears of its removal while it is still attached and listed.
    if (acceptsChild(relation, child, index)) {
        child->removing(this);
        child->attach(nullptr);
    }
    removeChild(relation, child, index);
}

void ModuleNode::relationCleared(std::int32_t relation)
{
    // The walk must precede clearChildren, which empties the list it reads.
    if (ChildList* list = childList(relation)) {
        for (ComponentNode* child : *list) {
            child->removing(this);
            child->attach(nullptr);
        }
    }
    clearChildren(relation);
}

ModuleNode* ModuleNode::asModule(EngineObjectNode* node)
{
    // The static_cast relies on isModuleNode() being true only for classes derived from
    // ModuleNode.
    auto* component = dynamic_cast<ComponentNode*>(node);
    return component && component->isModuleNode() ? static_cast<ModuleNode*>(component) : nullptr;
}

void ModuleNode::planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    ChildList* list = childList(relation);
    // An item without a node (its class makes none) is no child: the live list never takes it,
    // and the run orders read every planned child.
    if (!list || !child)
        return;
    list->planInsert(index, static_cast<ComponentNode*>(child));
    if (ModuleNode* module = asModule(child))
        module->plannedParent_ = this;
}

void ModuleNode::planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    ChildList* list = childList(relation);
    if (!list)
        return;
    list->planRemove(static_cast<ComponentNode*>(child));
    // The parent is cleared only if it is still this module: when a move plans the insertion into
    // B before the removal from A, A must not erase B's entry.
    if (ModuleNode* module = asModule(child); module && module->plannedParent_ == this)
        module->plannedParent_ = nullptr;
}

void ModuleNode::planRelationCleared(std::int32_t relation)
{
    ChildList* list = childList(relation);
    if (!list)
        return;
    for (ComponentNode* child : list->planned()) {
        if (ModuleNode* module = asModule(child); module && module->plannedParent_ == this)
            module->plannedParent_ = nullptr;
    }
    list->planClear();
}

// A plain child or a non-flattening module becomes one entry. A runnable flattening module is
// replaced by its descendants between a gate's opening and closing, nested gates closing first;
// one that is not runnable is left out with all below it.
void ModuleNode::collect(engine::RunOrder& order)
{
    for (std::int32_t i = 0; ChildList* children = runList(i); ++i) {
        for (ComponentNode* child : children->planned()) {
            auto* module = child->isModuleNode() ? static_cast<ModuleNode*>(child) : nullptr;
            if (!module || !module->flattens()) {
                order.add(child);
            } else if (module->isRunnable()) {
                const std::int32_t gate = order.openGate(module);
                module->collect(order);
                order.closeGate(gate);
            }
        }
    }
}

std::unique_ptr<engine::RunOrder> ModuleNode::buildRunOrder()
{
    auto order = std::make_unique<engine::RunOrder>();
    collect(*order);
    // A dependency on a component outside the order is met already.
    std::unordered_map<const engine::Processable*, std::int32_t> index;
    // Indexed only once the order is complete, because a component may depend on one that comes
    // later in it.
    for (std::int32_t i = 0; i < order->size(); ++i)
        index.emplace((*order)[i].processable, i);
    for (std::int32_t i = 0; i < order->size(); ++i) {
        const engine::RunOrder::Entry& entry = (*order)[i];
        // Gates get no dependencies of their own, though their positions are in the index.
        if (entry.gate)
            continue;
        for (const ComponentNode* dependency :
             static_cast<ComponentNode*>(entry.processable)->getDependencies()) {
            if (const auto found = index.find(dependency); found != index.end())
                order->addDependency(i, found->second);
        }
    }
    order->finish();
    return order;
}

std::unique_ptr<PreparedSwap> ModuleNode::prepareRunOrder()
{
    return std::make_unique<RunOrderSwap>(this, buildRunOrder());
}

void ModuleNode::installRunOrders()
{
    // Goes through childList, not runList, so modules that a parent runs itself also get their
    // orders. Non-flattening modules are passed through to reach flattening ones below.
    for (std::int32_t i = 0; ChildList* children = childList(i); ++i) {
        for (ComponentNode* child : children->planned()) {
            if (child->isModuleNode())
                static_cast<ModuleNode*>(child)->installRunOrders();
        }
    }
    if (flattens())
        runOrder_ = buildRunOrder();
}

void ModuleNode::processChildren(const engine::BlockContext& context)
{
    if (flattens())
        processFlattenedParallel(context);
    else
        processLists(context);
}

void ModuleNode::processLists(const engine::BlockContext& context)
{
    for (std::int32_t i = 0; ChildList* children = runList(i); ++i) {
        for (ComponentNode* child : *children)
            child->processFunction()(context);
    }
}

void ModuleNode::processFlattenedSerial(const engine::BlockContext& context)
{
    if (runOrder_)
        runOrder_->runSerially(context);
    else
        processLists(context);
}

void ModuleNode::processFlattenedParallel(const engine::BlockContext& context)
{
    // tryRun's true means the slice is done; any other outcome runs the whole order serially.
    if (runOrder_ && context.executor && context.executor->tryRun(*runOrder_, context))
        return;
    processFlattenedSerial(context);
}

} // namespace kvl::mirror
