#include "engine/mirror/EngineCommandQueue.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/ModuleNode.h"

#include <algorithm>
#include <utility>

namespace kvl::mirror {

EngineCommandQueue::EngineCommandQueue(engine::BlockPools* pools) : pools_(pools)
{
    removed_.reserve(256);
}

EngineCommandQueue::~EngineCommandQueue()
{
    // Nobody is told of deletions at teardown.
    observers_.clear();
    handBackHeldBatches();
    delete openBatch_;
    while (EngineCommandBatch* batch = batches_.take())
        delete batch;
    deleteAppliedBatches();
    while (ModelAction* action = actions_.take())
        freeAction(action);
    while (EngineObjectNode* node = released_.take())
        deleteReleased(node);
    // The late orphans no batch can name any more: the device has stopped.
    {
        const EngineObjectNode::OrphanCollector collector;
        for (const LateOrphans& late : lateOrphans_)
            for (EngineObjectNode* node : late.nodes)
                EngineObjectNode::collectOrphan(node);
        lateOrphans_.clear();
    }
    // The nodes of components removed but not handed back yet are still where the audio thread
    // left them: in the node tree, or (a device's, which no node list owns) nowhere; the engine's
    // teardown collects them and deletes what its tree did not.
    for (const RemovedComponent& removed : removed_) {
        delete removed.component;
        EngineObjectNode::collectOrphan(removed.node);
    }
}

void EngineCommandQueue::beginBatch()
{
    openBatch();
}

EngineCommandBatch& EngineCommandQueue::openBatch()
{
    if (!openBatch_)
        openBatch_ = new (pools_) EngineCommandBatch;
    return *openBatch_;
}

void EngineCommandQueue::postNew(EngineObjectNode* node, EngineObjectNode* child, std::int32_t id,
                                 std::int64_t index, EngineCommand::Type type)
{
    openBatch().append(new (pools_) EngineCommand(node, child, id, index, type, nullptr));
}

void EngineCommandQueue::planned(EngineObjectNode* node)
{
    if (ModuleNode* module = ModuleNode::asModule(node))
        changedModules_.push_back(module);
}

void EngineCommandQueue::plannedTarget(EngineObjectNode* node, std::int32_t relationId)
{
    planned(node);
    changedNodes_.push_back(node);
    if (ModuleNode* module = ModuleNode::asModule(node); module && module->listsDependencies(relationId))
        changedDependencies_.push_back(module);
}

void EngineCommandQueue::postChildInserted(EngineObjectNode* node, std::int32_t relationId,
                                           EngineObjectNode* child, std::int64_t index)
{
    node->planChildInserted(relationId, child, index);
    plannedTarget(node, relationId);
    // A module inserted where no flattening parent takes its descendants runs its own order.
    planned(child);
    postNew(node, child, relationId, index, EngineCommand::Type::childInserted);
}

void EngineCommandQueue::postChildRemoved(EngineObjectNode* node, std::int32_t relationId,
                                          EngineObjectNode* child, std::int64_t index)
{
    node->planChildRemoved(relationId, child, index);
    plannedTarget(node, relationId);
    postNew(node, child, relationId, index, EngineCommand::Type::childRemoved);
}

void EngineCommandQueue::postRelationCleared(EngineObjectNode* node, std::int32_t relationId)
{
    node->planRelationCleared(relationId);
    plannedTarget(node, relationId);
    postNew(node, nullptr, relationId, 0, EngineCommand::Type::relationCleared);
}

EngineCommand* EngineCommandQueue::makeAttributeCommand(EngineObjectNode* node, std::int32_t messageId,
                                                        engine::Arguments* arguments)
{
    return new EngineCommand(node, nullptr, messageId, 0, EngineCommand::Type::message, arguments);
}

void EngineCommandQueue::postCommand(EngineCommand* command)
{
    if (command->type == EngineCommand::Type::message && command->target &&
        command->target->planMessage(command->id, command->arguments))
        changedNodes_.push_back(command->target);
    openBatch().append(command);
}

void EngineCommandQueue::postComponentRemoved(ModelActionTarget* component, EngineObjectNode* node)
{
    postNew(node, nullptr, 0, 0, EngineCommand::Type::componentRemoved);
    removed_.push_back({component, node});
}

void EngineCommandQueue::commitBatch()
{
    if (EngineCommandBatch* batch = std::exchange(openBatch_, nullptr)) {
        prepareSwaps(*batch);
        // Freeing the applied batches first keeps the return ring from ever filling: it can then
        // hold at most what the batch ring held.
        deleteAppliedBatches();
        batches_.post(batch);
        ++committedBatches_;
    }
    if (isApplyAtOnce()) {
        drainBatches();
        runModelActions();
    }
}

void EngineCommandQueue::prepareSwaps(EngineCommandBatch& batch)
{
    std::sort(changedModules_.begin(), changedModules_.end());
    changedModules_.erase(std::unique(changedModules_.begin(), changedModules_.end()), changedModules_.end());
    std::vector<ModuleNode*> reordered;
    for (ModuleNode* module : changedModules_) {
        for (std::int32_t i = 0; ChildList* list = module->childList(i); ++i) {
            if (auto room = list->prepareRoom())
                batch.swapBefore(std::move(room));
        }
        // A flattening module's descendants run in the order of each flattening module above it.
        for (ModuleNode* m = module; m && m->flattens(); m = m->plannedParent())
            reordered.push_back(m);
    }
    changedModules_.clear();
    // The dependencies of a module are read when the flattening modules above build their orders.
    for (ModuleNode* module : changedDependencies_) {
        for (ModuleNode* m = module->plannedParent(); m && m->flattens(); m = m->plannedParent())
            reordered.push_back(m);
    }
    changedDependencies_.clear();
    std::sort(changedNodes_.begin(), changedNodes_.end());
    changedNodes_.erase(std::unique(changedNodes_.begin(), changedNodes_.end()), changedNodes_.end());
    for (EngineObjectNode* node : changedNodes_)
        node->prepareRoom(batch);
    changedNodes_.clear();
    std::erase_if(roomWatches_, [&batch](const std::weak_ptr<RoomWatch>& w) {
        const std::shared_ptr<RoomWatch> watch = w.lock();
        return !watch || watch->prepareWatchedRoom(batch);
    });
    std::sort(reordered.begin(), reordered.end());
    reordered.erase(std::unique(reordered.begin(), reordered.end()), reordered.end());
    for (ModuleNode* module : reordered)
        batch.swapAfter(module->prepareRunOrder());
}

void EngineCommandQueue::addRemovalObserver(RemovalObserver observer)
{
    observers_.push_back(std::move(observer));
}

void EngineCommandQueue::runModelActions()
{
    runPostedActions();
    deletingReleased_ = true;
    while (EngineObjectNode* node = released_.take()) {
        // Actions that the audio thread posted before it let the node go are visible now; run or
        // drop them before their target can be deleted.
        runPostedActions();
        deleteReleased(node);
    }
    deletingReleased_ = false;
    deleteAppliedBatches();
    deleteReturnedOrphans();
}

void EngineCommandQueue::runPostedActions()
{
    while (ModelAction* action = actions_.take()) {
        if (!isLateTarget(action->target) && !isRemoved(action->target))
            action->target->handleEngineAction(action->code, action->arguments);
        freeAction(action);
    }
}

void EngineCommandQueue::freeAction(ModelAction* action) noexcept
{
    if (actionPool_.owns(action))
        actionPool_.giveBack(action);
    else
        delete action;
}

bool EngineCommandQueue::isRemoved(const ModelActionTarget* target) const noexcept
{
    return std::any_of(removed_.begin(), removed_.end(), [target](const RemovedComponent& removed) {
        return target->liesWithin(removed.component);
    });
}

void EngineCommandQueue::deleteReleased(EngineObjectNode* node)
{
    // The nodes that the component's descendants drop and that the node's tree does not own go
    // after the tree, once the batches that may still name them have come back.
    EngineObjectNode::OrphanCollector orphans;
    deletedWithReleased_.clear();
    const auto found = std::find_if(removed_.begin(), removed_.end(),
                                    [node](const RemovedComponent& removed) { return removed.node == node; });
    if (found != removed_.end()) {
        ModelActionTarget* component = found->component;
        removed_.erase(found);
        std::erase_if(observers_, [component](RemovalObserver& observer) { return !observer(component); });
        delete component;
    }
    delete node;
    std::vector<EngineObjectNode*> late = orphans.takeCollected();
    if (late.empty())
        return;
    // Only the objects of the late nodes: another object's address may be taken again meanwhile.
    std::vector<const ModelActionTarget*> objects;
    for (const auto& [object, objectNode] : deletedWithReleased_)
        if (std::find(late.begin(), late.end(), objectNode) != late.end())
            objects.push_back(object);
    deletedWithReleased_.clear();
    const bool openCommands = openBatch_ && openBatch_->first();
    lateOrphans_.push_back({std::move(late), std::move(objects), committedBatches_ + (openCommands ? 1 : 0)});
}

void EngineCommandQueue::objectDeletedWithReleased(const ModelActionTarget* object,
                                                   const EngineObjectNode* node)
{
    deletedWithReleased_.emplace_back(object, node);
}

void EngineCommandQueue::deleteReturnedOrphans()
{
    while (!lateOrphans_.empty() && lateOrphans_.front().after <= returnedBatches_) {
        LateOrphans late = std::move(lateOrphans_.front());
        lateOrphans_.erase(lateOrphans_.begin());
        // Actions their nodes posted before the last batch came back are in the ring now.
        runPostedActions();
        const EngineObjectNode::OrphanCollector collector;
        for (EngineObjectNode* orphan : late.nodes)
            EngineObjectNode::collectOrphan(orphan);
    }
}

bool EngineCommandQueue::isLateTarget(const ModelActionTarget* target) const noexcept
{
    return std::any_of(lateOrphans_.begin(), lateOrphans_.end(), [target](const LateOrphans& late) {
        return std::find(late.objects.begin(), late.objects.end(), target) != late.objects.end();
    });
}

std::size_t EngineCommandQueue::lateOrphanCount() const noexcept
{
    std::size_t count = 0;
    for (const LateOrphans& late : lateOrphans_)
        count += late.nodes.size();
    return count;
}

void EngineCommandQueue::deleteAppliedBatches() noexcept
{
    while (EngineCommandBatch* batch = applied_.take()) {
        delete batch;
        ++returnedBatches_;
    }
}

void EngineCommandQueue::drainBatches()
{
    if (drainsHeld_.load(std::memory_order_acquire) && !isApplyAtOnce())
        return;
    drainStopped();
}

void EngineCommandQueue::drainStopped()
{
    draining_.store(true, std::memory_order_relaxed);
    // The previous slice has run: what its batches removed is no longer read by anyone.
    handBackHeldBatches();
    // Nothing is freed here: every applied batch goes back to the model thread. New batches are
    // taken only once every held one went back; a full return ring (which the model thread's
    // freeing of the applied batches before each commit rules out in practice) makes them wait for
    // a later slice. The held ring has the return ring's size: what it holds always fits there.
    if (heldCount_ == 0) {
        while (held_.hasRoom()) {
            EngineCommandBatch* batch = batches_.take();
            if (!batch)
                break;
            applyBatch(*batch);
            held_.tryPost(batch);
            ++heldCount_;
        }
    }
    if (isApplyAtOnce())
        handBackHeldBatches();
    draining_.store(false, std::memory_order_relaxed);
}

void EngineCommandQueue::handBackHeldBatches() noexcept
{
    while (heldCount_ > 0 && applied_.hasRoom()) {
        EngineCommandBatch* batch = held_.take();
        --heldCount_;
        // A node that cannot go back (the ring is full, which the model thread's cadence rules
        // out) stays with the audio thread for good, and so does its component: refused, counted.
        for (const EngineCommand* command = batch->first(); command; command = command->next) {
            if (command->type == EngineCommand::Type::componentRemoved)
                released_.tryPost(command->target);
        }
        applied_.tryPost(batch);
    }
}

void EngineCommandQueue::applyBatch(const EngineCommandBatch& batch)
{
    batch.applySwaps(false);
    for (const EngineCommand* command = batch.first(); command; command = command->next)
        command->apply();
    batch.applySwaps(true);
}

bool EngineCommandQueue::postModelAction(ModelActionTarget* target, std::int32_t code,
                                         engine::Arguments* arguments) noexcept
{
    // noexcept: a record the heap cannot give either ends the process.
    auto* action = new ModelAction(target, code, arguments);
    if (actions_.tryPost(action))
        return true;
    delete action;
    return false;
}

bool EngineCommandQueue::postTakenAction(ModelAction* action) noexcept
{
    if (actions_.tryPost(action))
        return true;
    actionPool_.giveBack(action);
    return false;
}

// A pending action's record goes back to, or is posted through, the queue whose pool it came from:
// defined here, beside the queue, so that the action's own source needs nothing of the queue above it.
PendingModelAction::~PendingModelAction()
{
    if (action_)
        queue_->giveBackAction(action_);
}

bool PendingModelAction::post() noexcept
{
    ModelAction* action = std::exchange(action_, nullptr);
    return action && queue_->postTakenAction(action);
}

} // namespace kvl::mirror
