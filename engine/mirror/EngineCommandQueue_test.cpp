#include "engine/mirror/EngineCommandQueue.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/ModelActionTarget.h"

#include "base/core/String.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::Arguments;
using engine::testsupport::AllocationTrap;

// What happened, in order, as short lines ("n1 inserted 2 c 0", "deleted component c", ...).
using Log = std::vector<std::string>;

// A node that logs the commands applied to it; appends to the log while no allocation trap runs.
class LoggingNode : public EngineObjectNode
{
public:
    LoggingNode(std::string name, Log* log) : EngineObjectNode(nullptr), name(std::move(name)), log(log) {}
    ~LoggingNode() override { log->push_back("deleted node " + name); }

    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        record("inserted", relation, child, index);
    }
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        record("removed", relation, child, index);
    }
    void relationCleared(std::int32_t relation) override { record("cleared", relation, nullptr, 0); }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override
    {
        record("message", messageId, nullptr, arguments ? arguments->int64At(0) : -1);
    }
    void removed() override { record("let go", 0, nullptr, 0); }

    // Commands are applied under an allocation trap: keep them in fixed storage first.
    struct Applied
    {
        const char* what;
        std::int32_t id;
        EngineObjectNode* child;
        std::int64_t value;
    };
    void record(const char* what, std::int32_t id, EngineObjectNode* child, std::int64_t value)
    {
        if (appliedCount < applied.size())
            applied[appliedCount] = {what, id, child, value};
        ++appliedCount;
    }
    // Moves the applied commands into the log.
    void flush()
    {
        for (std::size_t i = 0; i < appliedCount && i < applied.size(); ++i) {
            std::string line = name + " " + applied[i].what + " " + std::to_string(applied[i].id);
            if (applied[i].child)
                line += " " + static_cast<LoggingNode*>(applied[i].child)->name;
            log->push_back(line + " " + std::to_string(applied[i].value));
        }
        appliedCount = 0;
    }

    std::string name;
    Log* log;
    std::array<Applied, 16> applied{};
    std::size_t appliedCount = 0;
};

// A model component with an optional parent, logging the actions it runs and its deletion.
class LoggingComponent : public ModelActionTarget
{
public:
    LoggingComponent(std::string name, Log* log, LoggingComponent* parent = nullptr)
        : name(std::move(name)), log(log), parent(parent)
    {
    }
    ~LoggingComponent() override
    {
        log->push_back("deleted component " + name +
                       (deleting && deleting->isDeletingReleasedComponents() ? " while deleting" : ""));
    }
    void handleEngineAction(std::int32_t code, Arguments* arguments) override
    {
        log->push_back(name + " action " + std::to_string(code) + " " +
                       std::to_string(arguments ? arguments->int32At(0) : -1));
    }
    bool liesWithin(const ModelActionTarget* component) const override
    {
        for (const LoggingComponent* object = this; object; object = object->parent) {
            if (object == component)
                return true;
        }
        return false;
    }

    std::string name;
    Log* log;
    LoggingComponent* parent;
    const EngineCommandQueue* deleting = nullptr; // the queue whose deletion the log tells of
};

struct QueueTest : testing::Test
{
    std::int32_t poolUse(std::size_t bytes) { return pools.poolForSize(bytes)->used(); }

    // The engine's pools, bound on the test's thread as on an engine's model thread.
    engine::BlockPools pools;
    engine::BlockPools::Binding binding{&pools};
    std::unique_ptr<EngineCommandQueue> queue = std::make_unique<EngineCommandQueue>();
    Log log;
};

TEST_F(QueueTest, TheAudioThreadAppliesABatchsCommandsInOrderWithoutAllocating)
{
    LoggingNode node("n", &log);
    LoggingNode child("c", &log);
    queue->beginBatch();
    queue->postChildInserted(&node, 2, &child, 5);
    queue->postCommand(EngineCommandQueue::makeAttributeCommand(&node, 0x40000007, Arguments::withInt64(99)));
    queue->postChildRemoved(&node, 2, &child, 5);
    queue->postRelationCleared(&node, 3);
    queue->commitBatch();
    EXPECT_FALSE(queue->isBatchOpen());
    EXPECT_EQ(node.appliedCount, 0u);
    {
        AllocationTrap trap;
        queue->drainBatches();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    node.flush();
    EXPECT_EQ(log, (Log{"n inserted 2 c 5", "n message 1073741831 99", "n removed 2 c 5", "n cleared 3 0"}));

    // Nothing more to apply on the next slice.
    queue->drainBatches();
    EXPECT_EQ(node.appliedCount, 0u);
}

// Commands, their arguments and the batch are freed on the model thread, not on the audio thread:
// a string argument keeps its reference until the model thread's update cycle. An empty change
// transaction still commits a batch, which goes the same way.
TEST_F(QueueTest, AppliedBatchesAreFreedOnTheModelThread)
{
    LoggingNode node("n", &log);
    const std::int32_t batchesBefore = poolUse(sizeof(EngineCommandBatch));
    const std::int32_t commandsBefore = poolUse(sizeof(EngineCommand));
    base::core::String text("level");

    queue->beginBatch();
    auto* arguments = Arguments::withString(text);
    arguments->appendInt64(1); // read by the logging node
    queue->postCommand(EngineCommandQueue::makeAttributeCommand(&node, 1, arguments));
    queue->commitBatch();
    queue->beginBatch();
    queue->commitBatch(); // an empty transaction
    EXPECT_EQ(poolUse(sizeof(EngineCommandBatch)), batchesBefore + 2);
    EXPECT_EQ(text.data()->referenceCount.load(), 2);

    queue->drainBatches();
    EXPECT_EQ(node.appliedCount, 1u);
    EXPECT_EQ(queue->heldBatchCount(), 2) << "held through the slice they were applied in";
    queue->runModelActions();
    EXPECT_EQ(text.data()->referenceCount.load(), 2);
    EXPECT_EQ(poolUse(sizeof(EngineCommand)), commandsBefore + 1);

    queue->drainBatches(); // the next slice hands them back
    EXPECT_EQ(queue->heldBatchCount(), 0);
    queue->runModelActions();
    EXPECT_EQ(text.data()->referenceCount.load(), 1);
    EXPECT_EQ(poolUse(sizeof(EngineCommand)), commandsBefore);
    EXPECT_EQ(poolUse(sizeof(EngineCommandBatch)), batchesBefore);
}

// A queue made for an engine takes its batches and commands from that engine's pools, though the
// posting thread has none bound (another engine's or none), and they go back there.
TEST(QueuePoolsTest, AnEnginesQueueTakesItsBatchesAndCommandsFromThatEnginesPools)
{
    Log log;
    LoggingNode node("n", &log);
    LoggingNode child("c", &log);
    engine::BlockPools own;
    engine::BlockPools other;
    const auto use = [](engine::BlockPools& pools, std::size_t bytes) {
        return pools.poolForSize(bytes)->used();
    };
    {
        engine::BlockPools::Binding elsewhere(&other);
        EngineCommandQueue queue(&own);
        queue.beginBatch();
        queue.postChildInserted(&node, 2, &child, 5);
        queue.commitBatch();
        EXPECT_EQ(use(own, sizeof(EngineCommandBatch)), 1);
        EXPECT_EQ(use(own, sizeof(EngineCommand)), 1);
        EXPECT_EQ(use(other, sizeof(EngineCommandBatch)), 0);
        EXPECT_EQ(use(other, sizeof(EngineCommand)), 0);
    }
    EXPECT_EQ(use(own, sizeof(EngineCommandBatch)), 0);
    EXPECT_EQ(use(own, sizeof(EngineCommand)), 0);
}

TEST_F(QueueTest, ActionsForRemovedComponentsAndTheirDescendantsAreDropped)
{
    LoggingComponent root("root", &log);
    auto* removed = new LoggingComponent("removed", &log, &root);
    removed->deleting = queue.get();
    LoggingComponent inside("inside", &log, removed);
    LoggingComponent other("other", &log, &root);
    auto* node = new LoggingNode("n", &log);
    const std::int32_t argumentsBefore = poolUse(sizeof(Arguments));

    queue->beginBatch();
    queue->postComponentRemoved(removed, node);
    queue->commitBatch();
    {
        AllocationTrap trap; // posting from the audio thread
        EXPECT_TRUE(queue->postModelAction(&other, 1, Arguments::withInt32(10)));
        EXPECT_TRUE(queue->postModelAction(removed, 2, Arguments::withInt32(20)));
        EXPECT_TRUE(queue->postModelAction(&inside, 3, Arguments::withInt32(30)));
        EXPECT_TRUE(queue->postModelAction(&root, 4, nullptr));
        EXPECT_TRUE(queue->postModelAction(&other, 5, Arguments::withInt32(50)));
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    queue->runModelActions();
    EXPECT_EQ(log, (Log{"other action 1 10", "root action 4 -1", "other action 5 50"}));
    EXPECT_EQ(poolUse(sizeof(Arguments)), argumentsBefore);

    // Once the node is back, the component and then the node are deleted.
    log.clear();
    queue->drainBatches();
    node->flush();
    queue->drainBatches();
    queue->runModelActions();
    EXPECT_EQ(log, (Log{"n let go 0 0", "deleted component removed while deleting", "deleted node n"}));
    EXPECT_FALSE(queue->isDeletingReleasedComponents());
}

TEST_F(QueueTest, ARemovedComponentLivesUntilTheAudioThreadHasLetGoOfItsNode)
{
    std::vector<std::string> told;
    queue->addRemovalObserver([&](ModelActionTarget* component) {
        told.push_back("staying " + static_cast<LoggingComponent*>(component)->name);
        return true;
    });
    queue->addRemovalObserver([&](ModelActionTarget* component) {
        told.push_back("leaving " + static_cast<LoggingComponent*>(component)->name);
        return false;
    });

    for (const char* name : {"a", "b"}) {
        auto* component = new LoggingComponent(name, &log);
        component->deleting = queue.get();
        auto* node = new LoggingNode(std::string("node ") + name, &log);
        queue->beginBatch();
        queue->postComponentRemoved(component, node);
        queue->commitBatch();
        EXPECT_EQ(queue->removedComponentCount(), 1);

        // The audio thread has not applied the removal yet: nothing is deleted.
        queue->runModelActions();
        EXPECT_TRUE(log.empty());
        // Applied, but the slice after the batch still runs with the node.
        queue->drainBatches();
        EXPECT_EQ(node->appliedCount, 1u);
        queue->runModelActions();
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(queue->removedComponentCount(), 1);

        queue->drainBatches();
        queue->runModelActions();
        EXPECT_EQ(queue->removedComponentCount(), 0);
        EXPECT_EQ(log, (Log{std::string("deleted component ") + name + " while deleting",
                            std::string("deleted node node ") + name}));
        log.clear();
    }
    // The observer that answered false was told once.
    EXPECT_EQ(told, (std::vector<std::string>{"staying a", "leaving a", "staying b"}));
}

// A removed component held the last reference to an object outside it (a device that left the
// removed chain's devices but stayed in its playback list, and was deleted from the document since):
// deleting the component deletes that object, and drops its node, which no deleted tree owns. A batch
// committed after the component's own still names the node, so it is deleted only once that batch
// has come back; the actions it posts for its deleted object meanwhile are dropped.
TEST_F(QueueTest, ANodeDroppedWithARemovedComponentWaitsForTheBatchesThatNameIt)
{
    auto* device = new LoggingNode("device", &log);
    auto* deviceObject = new LoggingComponent("device object", &log);
    LoggingNode chain("chain", &log);
    queue->addRemovalObserver([&](ModelActionTarget*) {
        // As the component's deletion lets go of the object outside it.
        EngineObjectNode::collectOrphan(device);
        queue->objectDeletedWithReleased(deviceObject, device);
        delete deviceObject;
        return true;
    });
    auto* component = new LoggingComponent("removed chain", &log);
    auto* node = new LoggingNode("removed chain", &log);
    queue->beginBatch();
    queue->postComponentRemoved(component, node);
    queue->commitBatch();
    queue->drainBatches();
    queue->drainBatches(); // the node is handed back

    queue->beginBatch();
    queue->postChildRemoved(&chain, 3, device, 0);
    queue->commitBatch();
    queue->runModelActions();
    EXPECT_EQ(queue->removedComponentCount(), 0);
    EXPECT_EQ(queue->lateOrphanCount(), 1u);
    EXPECT_EQ(log, (Log{"deleted component device object", "deleted component removed chain",
                        "deleted node removed chain"}));
    log.clear();

    // The device's node posts for its object until it is let go of.
    queue->postModelAction(deviceObject, 5, Arguments::withInt32(1));
    queue->drainBatches();
    chain.flush();
    queue->runModelActions();
    EXPECT_EQ(log, (Log{"chain removed 3 device 0"}));
    EXPECT_EQ(queue->lateOrphanCount(), 1u);
    log.clear();

    queue->drainBatches();
    queue->runModelActions();
    EXPECT_EQ(log, (Log{"deleted node device"}));
    EXPECT_EQ(queue->lateOrphanCount(), 0u);
}

TEST_F(QueueTest, WithApplyAtOnceACommitAppliesTheBatchAndRunsTheActions)
{
    LoggingNode node("n", &log);
    LoggingComponent component("c", &log);
    queue->setApplyAtOnce();
    queue->postModelAction(&component, 7, Arguments::withInt32(1));
    queue->beginBatch();
    queue->postRelationCleared(&node, 4);
    queue->commitBatch();
    node.flush();
    EXPECT_EQ(log, (Log{"c action 7 1", "n cleared 4 0"}));
}

// Nothing posted into a batch is lost to a second beginBatch, or to posting with no batch open.
TEST_F(QueueTest, ABatchStaysOpenUntilItIsCommitted)
{
    LoggingNode node("n", &log);
    queue->postRelationCleared(&node, 1);
    EXPECT_TRUE(queue->isBatchOpen());
    queue->beginBatch();
    queue->postRelationCleared(&node, 2);
    queue->commitBatch();
    queue->commitBatch(); // nothing open: nothing committed
    queue->drainBatches();
    node.flush();
    EXPECT_EQ(log, (Log{"n cleared 1 0", "n cleared 2 0"}));
}

TEST_F(QueueTest, AFullActionRingRefusesActionsAndCountsThem)
{
    LoggingComponent component("c", &log);
    for (std::uint32_t i = 0; i < engine::PointerRing<ModelAction>::capacity; ++i)
        ASSERT_TRUE(queue->postModelAction(&component, 1, nullptr));
    const std::int32_t argumentsBefore = poolUse(sizeof(Arguments));
    EXPECT_FALSE(queue->postModelAction(&component, 2, Arguments::withInt32(5)));
    EXPECT_EQ(queue->refusedActions(), 1);
    EXPECT_EQ(poolUse(sizeof(Arguments)), argumentsBefore);

    queue->runModelActions();
    EXPECT_EQ(log.size(), engine::PointerRing<ModelAction>::capacity);
}

// The audio thread's actions: record and arguments from the queue's own pool, nothing from the
// heap or the process's block pools; the model thread runs them and gives the records back.
TEST_F(QueueTest, PooledActionsCarryTheirValuesAndGoBackToThePoolOnTheModelThread)
{
    struct ValueLog final : ModelActionTarget
    {
        void handleEngineAction(std::int32_t code, Arguments* arguments) override
        {
            ASSERT_NE(arguments, nullptr);
            std::string line = std::to_string(code) + ":";
            for (std::int32_t i = 0; i < arguments->count(); ++i)
                line += " " + std::to_string(static_cast<int>(arguments->tag(i)));
            if (arguments->count() == 6)
                line += " " + std::to_string(arguments->int32At(0)) + " " +
                        std::to_string(arguments->int64At(1)) + " " + std::to_string(arguments->boolAt(2)) +
                        " " + std::to_string(arguments->floatAt(3)) + " " +
                        std::to_string(arguments->doubleAt(4)) +
                        (arguments->nodeRefAt(5) == node ? " node" : " ?");
            lines.push_back(line);
        }
        bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
        std::vector<std::string> lines;
        engine::EngineNode* node = nullptr;
    } target;
    LoggingNode node("n", &log);
    target.node = &node;
    const std::int32_t argumentsBefore = poolUse(sizeof(Arguments));
    const std::int32_t recordsBefore = poolUse(sizeof(ModelAction));
    {
        AllocationTrap trap;
        EXPECT_TRUE(queue->postAction(&target, 1, std::int32_t{7}, std::int64_t{1} << 40, true, 0.5f, 2.25,
                                      static_cast<engine::EngineNode*>(&node)));
        EXPECT_TRUE(queue->postAction(&target, 2));
        // Taken and never posted: back to the pool, nothing run.
        queue->takeAction(&target, 3).append(1.0);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(queue->actionPool().used(), 2);
    EXPECT_EQ(poolUse(sizeof(Arguments)), argumentsBefore);
    EXPECT_EQ(poolUse(sizeof(ModelAction)), recordsBefore);

    queue->runModelActions();
    EXPECT_EQ(target.lines,
              (std::vector<std::string>{"1: 1 2 3 4 5 8 7 1099511627776 1 0.500000 2.250000 node", "2:"}));
    EXPECT_EQ(queue->actionPool().used(), 0);
}

TEST_F(QueueTest, AFullActionPoolDropsActionsAndCountsThemWithoutAllocating)
{
    LoggingComponent component("c", &log);
    const std::int32_t capacity = queue->actionPool().capacity();
    {
        AllocationTrap trap;
        for (std::int32_t i = 0; i < capacity; ++i)
            ASSERT_TRUE(queue->postAction(&component, 1, i));
        EXPECT_FALSE(queue->postAction(&component, 2, 5));
        PendingModelAction empty = queue->takeAction(&component, 3);
        EXPECT_FALSE(empty);
        empty.append(1); // nothing to fill: no effect
        EXPECT_FALSE(empty.post());
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(queue->droppedActions(), 2);
    EXPECT_EQ(queue->refusedActions(), 0);

    queue->runModelActions();
    EXPECT_EQ(log.size(), std::size_t(capacity));
    EXPECT_EQ(log.back(), "c action 1 " + std::to_string(capacity - 1));
    EXPECT_TRUE(queue->postAction(&component, 4, 9));
}

// Each engine's queue has its own pool: one engine's full pool takes nothing from another's.
TEST_F(QueueTest, TwoQueuesHaveTheirOwnPools)
{
    LoggingComponent component("c", &log);
    EngineCommandQueue other;
    for (std::int32_t i = 0; i < queue->actionPool().capacity(); ++i)
        ASSERT_TRUE(queue->postAction(&component, 1));
    EXPECT_TRUE(other.postAction(&component, 2, 3));
    other.runModelActions();
    EXPECT_EQ(log, (Log{"c action 2 3"}));
}

TEST_F(QueueTest, TeardownDeletesWhatIsStillQueued)
{
    auto* waiting = new LoggingComponent("waiting", &log);
    auto* released = new LoggingComponent("released", &log);
    LoggingNode waitingNode("waiting node", &log);
    auto* releasedNode = new LoggingNode("released node", &log);
    queue->beginBatch();
    queue->postComponentRemoved(released, releasedNode);
    queue->commitBatch();
    queue->drainBatches();
    queue->beginBatch();
    queue->postComponentRemoved(waiting, &waitingNode);
    queue->commitBatch();
    queue->postModelAction(released, 1, Arguments::withInt32(1));
    queue->postAction(released, 2, 1.0);
    queue->beginBatch();
    queue->postCommand(EngineCommandQueue::makeAttributeCommand(&waitingNode, 1, Arguments::withInt64(1)));
    queue.reset();
    // The node still in the graph stays; the leak check of the sanitizer build sees the rest.
    EXPECT_EQ(log,
              (Log{"deleted component released", "deleted node released node", "deleted component waiting"}));
    EXPECT_EQ(waitingNode.appliedCount, 0u);
}

} // namespace
} // namespace kvl::mirror
