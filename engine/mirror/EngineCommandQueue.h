#pragma once

#include "engine/core/runtime/PointerRing.h"
#include "engine/mirror/EngineCommand.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/ModelAction.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {
class Arguments;
}

namespace kvl::mirror {

class EngineObjectNode;
class ModelActionTarget;
class ModuleNode;

// Something that waits on the model thread for a commit whose batch calls for storage it makes
// (a track's note voices, made once its first clip is planned). Asked at every commit until it
// answers true; what it adds goes before the batch's commands.
class RoomWatch
{
public:
    virtual ~RoomWatch() = default;
    // Model thread; true once nothing more is awaited.
    virtual bool prepareWatchedRoom(EngineCommandBatch& batch) = 0;
};

// Everything that passes between the model thread ("Object Manager") and the audio thread, which
// share no lock: batches of node commands one way, actions for model objects and the nodes the
// audio thread has let go of the other way. One queue belongs to each engine.
//
// The model thread fills one batch per change transaction (beginBatch, the post operations,
// commitBatch); the audio thread applies the committed batches at the start of every slice
// (drainBatches) and hands each applied batch back at the start of the next slice, so that the
// commands and their arguments are freed on the model thread. Any thread posts model actions; the
// model thread's update cycle runs them (runModelActions). A component removed from the model
// keeps living until the audio thread has applied its component-removed command, run the slice
// after it (where the sequencers end the removed events' notes and the players stop reading them)
// and handed the node back; the update cycle then deletes the component and the node.
//
// The model thread keeps the planned structure of the module nodes as it posts their child
// commands (ModuleNode::planChildInserted); at commit it adds to the batch room for the child lists
// the batch grows and the new run orders of the flattening modules it changes (in their lists or in
// the dependencies of a module they run), so that the audio thread neither allocates nor rebuilds
// an order. What those swaps take out comes back with the batch.
//
// No ring overwrites a full slot: the model thread waits for room in the batch ring; the audio
// thread and other threads have their posts refused and counted (refusedActions,
// refusedReleases). The producers' cadence keeps the rings far from full.
class alignas(64) EngineCommandQueue
{
public:
    // A removal observer is told of each removed component before it is deleted; false drops it.
    using RemovalObserver = std::function<bool(ModelActionTarget* component)>;

    // The batches and commands the queue makes come from `pools` (its engine's; they must outlive
    // the queue), or, null, from those the posting thread has bound.
    explicit EngineCommandQueue(engine::BlockPools* pools = nullptr);
    // Deletes what is still queued: batches (without applying them), actions (without running
    // them), nodes handed back with their components, and the components still waiting for
    // their nodes. Only once no other thread uses the queue.
    ~EngineCommandQueue();
    EngineCommandQueue(const EngineCommandQueue&) = delete;
    EngineCommandQueue& operator=(const EngineCommandQueue&) = delete;

    // Model thread.

    // Opens the batch of a change transaction. A batch still open stays open, so that nothing
    // posted into it is lost.
    void beginBatch();
    // Append one command to the open batch (opening one when none is open).
    void postChildInserted(EngineObjectNode* node, std::int32_t relationId, EngineObjectNode* child,
                           std::int64_t index);
    void postChildRemoved(EngineObjectNode* node, std::int32_t relationId, EngineObjectNode* child,
                          std::int64_t index);
    void postRelationCleared(EngineObjectNode* node, std::int32_t relationId);
    // A message command that owns the arguments; the caller posts it (postCommand).
    static EngineCommand* makeAttributeCommand(EngineObjectNode* node, std::int32_t messageId,
                                               engine::Arguments* arguments);
    void postCommand(EngineCommand* command);
    // The last reference to a model component with an engine node went away: its node gets a
    // component-removed command, and the component is kept (and later deleted) by the queue.
    void postComponentRemoved(ModelActionTarget* component, EngineObjectNode* node);
    // Prepares the open batch's swaps and hands it to the audio thread, waiting while the batch ring
    // is full; nothing when no batch is open. With apply at once set, the batch is applied and the
    // actions run here.
    void commitBatch();
    // Model thread, while no slice runs (the engine stopped for a render, or idle): what the audio
    // thread's next drain would do, done here, so that a batch committed before the stop and not
    // taken yet applies before the model thread runs slices of its own. The batches it applies are
    // held until the next drain, as the audio thread holds them.
    void drainStopped();
    // Tests: from now until the end of the next render (setOfflineRender(false)) the audio thread's
    // drains take nothing, as though its slices came late until the render stopped it. Model thread.
    void holdDrainsForTest() noexcept { drainsHeld_.store(true, std::memory_order_release); }
    // The update cycle's work: runs the posted actions (dropping those for removed components and
    // their descendants), deletes each component whose node came back (after telling the removal
    // observers) and then the node, and frees the applied batches.
    void runModelActions();
    void addRemovalObserver(RemovalObserver observer);
    // Asks `watch` at every commit from now on, until it answers true or its owner let it go.
    void addRoomWatch(std::weak_ptr<RoomWatch> watch) { roomWatches_.push_back(std::move(watch)); }

    // Audio thread.

    // At the start of every slice: hands back the batches applied at the start of the previous
    // one, with the nodes of the components they removed, then applies every committed batch in
    // order and holds it until the next slice. Once apply at once is set there are no more slices:
    // the batches go back at once. Nothing while a test holds the drains.
    void drainBatches();
    // Applies one batch: the swaps before, the commands in order, the swaps after.
    void applyBatch(const EngineCommandBatch& batch);
    // Applied batches held until the next slice.
    std::int32_t heldBatchCount() const noexcept { return heldCount_; }

    // Any thread.

    // Posts target->handleEngineAction(code, arguments) for the model thread's next update cycle;
    // the action owns the arguments. False when the action ring is full: the action is dropped
    // (arguments deleted) and counted. Ends the process when no memory can be had for the record.
    // Threads that must not allocate use postAction.
    bool postModelAction(ModelActionTarget* target, std::int32_t code, engine::Arguments* arguments) noexcept;

    // The same without the heap, for the audio thread and the workers that run its slices: the
    // record and its argument list come from this queue's action pool and go back to it on the
    // model thread. The values (int32, int64, bool, float, double, node references, pointers) make
    // the argument list in order. False when the action was dropped: the pool had no record
    // (droppedActions) or the ring no room (refusedActions).
    template <typename... Values>
    bool postAction(ModelActionTarget* target, std::int32_t code, Values... values) noexcept
    {
        PendingModelAction action = takeAction(target, code);
        (action.append(values), ...);
        return action.post();
    }
    // A pooled action to fill and post in steps (PendingModelAction); empty when the pool has no
    // record, which counts as dropped.
    PendingModelAction takeAction(ModelActionTarget* target, std::int32_t code) noexcept
    {
        return PendingModelAction(this, actionPool_.take(target, code));
    }
    // Used by PendingModelAction: posts a record of the pool (given back when the ring is full), or
    // gives one back unposted.
    bool postTakenAction(ModelAction* action) noexcept;
    void giveBackAction(ModelAction* action) noexcept { actionPool_.giveBack(action); }

    // State.

    bool isBatchOpen() const noexcept { return openBatch_ != nullptr; }
    // True while the audio thread applies batches.
    bool isDraining() const noexcept { return draining_.load(std::memory_order_relaxed); }
    // Set while the document renders offline; processors read it to tell plug-ins that processing
    // is not real time.
    bool isOfflineRender() const noexcept { return offlineRender_.load(std::memory_order_relaxed); }
    // The end of a render also ends a test's hold of the drains.
    void setOfflineRender(bool offline) noexcept
    {
        offlineRender_.store(offline, std::memory_order_relaxed);
        if (!offline)
            drainsHeld_.store(false, std::memory_order_release);
    }
    // Set for good once the audio device is gone: from then on commitBatch applies at once.
    bool isApplyAtOnce() const noexcept { return applyAtOnce_.load(std::memory_order_acquire); }
    void setApplyAtOnce() noexcept { applyAtOnce_.store(true, std::memory_order_release); }
    // Components removed from the model whose nodes the audio thread has not handed back yet.
    std::int32_t removedComponentCount() const noexcept { return static_cast<std::int32_t>(removed_.size()); }
    std::int64_t refusedActions() const noexcept { return actions_.refusedCount(); }
    std::int64_t refusedReleases() const noexcept { return released_.refusedCount(); }
    // Pooled actions dropped because every record of the pool was out.
    std::int64_t droppedActions() const noexcept { return actionPool_.droppedCount(); }
    const ModelActionPool& actionPool() const noexcept { return actionPool_; }

    // True while runModelActions deletes released components: a component released inside that
    // deletion is deleted at once instead of being posted again. Model thread.
    bool isDeletingReleasedComponents() const noexcept { return deletingReleased_; }
    // An object deleted at once inside that deletion, whose node (if no tree being deleted owns it)
    // waits among the late orphans: actions posted for it until then are dropped. Model thread.
    void objectDeletedWithReleased(const ModelActionTarget* object, const EngineObjectNode* node);
    // Nodes that no deleted tree owned, waiting for the batches committed before they were dropped.
    std::size_t lateOrphanCount() const noexcept;

private:
    engine::BlockPools* pools_;

    struct RemovedComponent
    {
        ModelActionTarget* component;
        EngineObjectNode* node;
    };

    EngineCommandBatch& openBatch();
    void postNew(EngineObjectNode* node, EngineObjectNode* child, std::int32_t id, std::int64_t index,
                 EngineCommand::Type type);
    // Runs (or drops) every action posted so far.
    void runPostedActions();
    bool isRemoved(const ModelActionTarget* target) const noexcept;
    // Deletes the component of a node handed back, after telling the observers, then the node;
    // what it dropped and the tree did not own becomes late orphans.
    void deleteReleased(EngineObjectNode* node);
    // Deletes the late orphans whose batches have all come back.
    void deleteReturnedOrphans();
    bool isLateTarget(const ModelActionTarget* target) const noexcept;
    void deleteAppliedBatches() noexcept;
    // Audio thread: the held batches back to the model thread, oldest first, with the nodes of the
    // components they removed, while the return ring has room.
    void handBackHeldBatches() noexcept;
    // A record of the action ring back to the pool it came from, or to the heap.
    void freeAction(ModelAction* action) noexcept;
    // The module whose planned structure a posted command changes, remembered for the commit.
    void planned(EngineObjectNode* node);
    // The target of a posted child command: planned, and asked for its lists' room at the commit;
    // a module whose dependencies the relation lists makes the orders above it change.
    void plannedTarget(EngineObjectNode* node, std::int32_t relationId);
    void prepareSwaps(EngineCommandBatch& batch);

    EngineCommandBatch* openBatch_ = nullptr;
    engine::PointerRing<EngineCommandBatch> batches_; // model -> audio: committed batches
    engine::PointerRing<ModelAction> actions_;        // any thread -> model
    engine::PointerRing<EngineObjectNode> released_;  // audio -> model: nodes let go of
    engine::PointerRing<EngineCommandBatch> applied_; // audio -> model: batches to free
    engine::PointerRing<EngineCommandBatch> held_;    // audio thread: applied, not yet handed back
    std::int32_t heldCount_ = 0;
    ModelActionPool actionPool_; // records of postAction
    std::atomic<bool> draining_{false};
    std::atomic<bool> offlineRender_{false};
    std::atomic<bool> applyAtOnce_{false};
    std::atomic<bool> drainsHeld_{false};
    std::vector<RemovedComponent> removed_;
    // The nodes that the deletion of a released component dropped and its tree did not own, such
    // as a device that only the removed chain's playback list still held after the device left the
    // document. A batch committed after the component's own may still name one (the chain that
    // played the device letting go of it), so they are deleted only once every batch committed
    // before they were dropped, and the one then open, has come back. Their model objects went at
    // once; the actions their nodes post until then are dropped.
    struct LateOrphans
    {
        std::vector<EngineObjectNode*> nodes;
        std::vector<const ModelActionTarget*> objects;
        std::uint64_t after; // the count of returned batches that frees them
    };
    std::vector<LateOrphans> lateOrphans_;
    // During one deleteReleased: each object deleted at once, and its node.
    std::vector<std::pair<const ModelActionTarget*, const EngineObjectNode*>> deletedWithReleased_;
    std::uint64_t committedBatches_ = 0;
    std::uint64_t returnedBatches_ = 0;
    std::vector<RemovalObserver> observers_;
    std::vector<std::weak_ptr<RoomWatch>> roomWatches_;
    std::vector<ModuleNode*> changedModules_;      // since the last commit
    std::vector<EngineObjectNode*> changedNodes_;  // other nodes given child commands (or messages) since
    std::vector<ModuleNode*> changedDependencies_; // modules whose dependencies changed since then
    bool deletingReleased_ = false;
};

} // namespace kvl::mirror
