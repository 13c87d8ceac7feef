// Module run orders prepared on the model thread while the audio thread slices: the model thread
// inserts and removes components through the command queue, the audio thread drains the batches
// and runs the module, and allocates nothing.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/ModuleNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::BlockContext;

struct Counts
{
    // Atomic because the parallel variant may run leaves on several threads; relaxed is enough for
    // a plain tally.
    std::atomic<std::int64_t> runs{0};
};

class CountingLeaf final : public ComponentNode
{
public:
    explicit CountingLeaf(Counts* counts) : ComponentNode(nullptr), counts_(counts) {}
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&CountingLeaf::process>(this);
    }
    void process(const BlockContext&) { counts_->runs.fetch_add(1, std::memory_order_relaxed); }

private:
    Counts* counts_;
};

class ListModule final : public ModuleNode
{
public:
    explicit ListModule(bool flattening) : ModuleNode(nullptr), flattening_(flattening) {}
    bool flattens() override { return flattening_; }
    // Relation 0 is the one list; the mutators below ignore the relation number and work on the
    // same children.
    ChildList* childList(std::int32_t i) override { return i == 0 ? &children : nullptr; }
    void insertChild(std::int32_t, EngineObjectNode* child, std::int64_t index) override
    {
        children.insert(index, static_cast<ComponentNode*>(child));
    }
    void removeChild(std::int32_t, EngineObjectNode* child, std::int64_t) override
    {
        // Found by pointer, so the index is ignored and removeOne can post 0 for it.
        children.remove(static_cast<ComponentNode*>(child));
    }
    void clearChildren(std::int32_t) override { children.clear(); }

    ChildList children;

private:
    bool flattening_;
};

// The model object of a component: the queue deletes it once the audio thread let go of its node.
class Component final : public ModelActionTarget
{
public:
    void handleEngineAction(std::int32_t, engine::Arguments*) override {}
    bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
};

// The model thread's own record of which parent holds which node, so that removals are chosen
// without reading the live lists that the audio thread changes.
struct Placed
{
    ListModule* parent;
    ComponentNode* node;
};

class RunOrderThreadsTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The serial variant sets no worker count, as its slices carry no executor.
        if (GetParam())
            pool.threads().setWorkerCount(2);
    }

    engine::WorkerPool pool;
};

INSTANTIATE_TEST_SUITE_P(Executor, RunOrderThreadsTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Parallel" : "Serial"; });

// The root flattens over a flattening group; a thousand components go into both, in single
// inserts and in bursts, and come out again, while every slice runs the current order.
TEST_P(RunOrderThreadsTest, SlicingWhileAThousandComponentsComeAndGoAllocatesNothing)
{
    EngineCommandQueue queue;
    ListModule root(true);
    auto* group = new ListModule(true);
    // The plan is made before the live insert, as it would be for a posted command. Both are
    // called directly, without the queue, because the audio thread has not started.
    root.planChildInserted(0, group, 0);
    root.childInserted(0, group, 0);
    root.installRunOrders();
    root.attach(nullptr);
    Counts counts;
    const auto executor = std::make_unique<engine::ParallelComponentExecutor>(pool);

    std::atomic<bool> modelDone{false};
    // Starts at -1 so that a count that was never stored cannot pass for zero allocations.
    std::atomic<std::int64_t> allocations{-1};
    std::atomic<std::int64_t> slices{0};
    std::atomic<std::int64_t> mismatches{0};
    std::thread audio([&] {
        BlockContext context;
        context.executor = GetParam() ? executor.get() : nullptr;
        // Made inside the audio thread and after the context, so the drains and slices below fall
        // within its lifetime.
        engine::testsupport::AllocationTrap trap;
        while (!modelDone.load(std::memory_order_acquire)) {
            // Draining comes before the slice and on the same thread, so the lists and the run
            // order stay as they are while the slice runs and is checked.
            queue.drainBatches();
            const std::int64_t before = counts.runs.load(std::memory_order_relaxed);
            root.processFunction()(context);
            // Everything in the live lists ran once, nothing else: the order matches them.
            const auto live = static_cast<std::int64_t>(root.children.size() - 1 + group->children.size());
            // The group is a child of the root but counts no run itself, hence the minus one: four
            // root children including the group, and five in the group, must give 3 + 5 = 8 runs.
            if (counts.runs.load(std::memory_order_relaxed) - before != live)
                mismatches.fetch_add(1, std::memory_order_relaxed);
            slices.fetch_add(1, std::memory_order_relaxed);
        }
        // Applies what was committed between the loop's last drain and the moment it saw
        // modelDone.
        queue.drainBatches();
        allocations = trap.allocations();
    });

    // A fixed seed repeats the same choices of parent, index and removal; the interleaving of the
    // threads still varies.
    std::mt19937 random(49);
    std::vector<Placed> placed;
    int made = 0;
    auto insertOne = [&] {
        ListModule* parent = random() % 2 ? &root : group;
        auto* node = new CountingLeaf(&counts);
        // Taken from the planned list, since the live one may lag behind the posted commands. The
        // added one allows the position after the last entry.
        const auto index = static_cast<std::int64_t>(random() % (parent->children.planned().size() + 1));
        queue.postChildInserted(parent, 0, node, index);
        placed.push_back({parent, node});
        ++made;
    };
    auto removeOne = [&] {
        const std::size_t at = random() % placed.size();
        const Placed gone = placed[at];
        // Dropped from the record first, so no later call can pick the same node again.
        placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(at));
        queue.postChildRemoved(gone.parent, 0, gone.node, 0);
        // Posted after the child removal and in the same batch, so the node has left its parent's
        // list before it is given up.
        queue.postComponentRemoved(new Component, gone.node);
    };
    while (made < 1000) {
        queue.beginBatch();
        // Bursts of 40 start at 0, 100, 200 and so on, with single inserts from 40 to 99, 140 to
        // 199 and onwards. The loop condition also checks made, so the total stops at exactly
        // 1000.
        const int burst = made % 100 == 0 ? 40 : 1;
        for (int i = 0; i < burst && made < 1000; ++i)
            insertOne();
        // About one batch in three also removes a component once more than 20 are placed, so the
        // lists keep growing on balance while removals mix with inserts.
        if (placed.size() > 20 && random() % 3 == 0)
            removeOne();
        queue.commitBatch();
        queue.runModelActions();
    }
    while (!placed.empty()) {
        queue.beginBatch();
        removeOne();
        queue.commitBatch();
        queue.runModelActions();
    }
    // Until the audio thread has handed every node back.
    while (queue.removedComponentCount() > 0) {
        queue.runModelActions();
        std::this_thread::yield();
    }
    const std::int64_t slicesAtEnd = slices.load();
    // The first of the two slices may already have been under way when the count was read; the
    // second began after it, so at least one whole slice runs on the emptied lists.
    while (slices.load() < slicesAtEnd + 2)
        std::this_thread::yield();
    modelDone.store(true, std::memory_order_release);
    audio.join();
    // Runs after the join to take up whatever the audio thread's last drain handed back.
    queue.runModelActions();

    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(slices.load(), 0);
    // The group was never entered in placed, so it is the one child left.
    EXPECT_EQ(root.children.size(), 1u);
    EXPECT_TRUE(group->children.empty());
    ASSERT_NE(root.runOrder(), nullptr);
    EXPECT_EQ(root.runOrder()->size(), 1); // the group's gate
    EXPECT_GE(root.children.capacity(), 1u);
    // The group is empty by now, so this checks capacity kept from its fuller time.
    EXPECT_GT(group->children.capacity(), 16u) << "room grew by the prepared swaps";
}

} // namespace
} // namespace kvl::mirror
