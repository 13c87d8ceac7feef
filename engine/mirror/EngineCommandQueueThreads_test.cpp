#include "engine/mirror/EngineCommandQueue.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/ModelActionTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::Arguments;

// Takes message commands carrying 0, 1, 2, ... and counts those out of order.
struct CountingNode : EngineObjectNode
{
    CountingNode() : EngineObjectNode(nullptr) {}
    void applyAttribute(std::int32_t, Arguments* arguments) override
    {
        const std::int64_t value = arguments ? arguments->int64At(0) : next;
        outOfOrder += value != next;
        next = value + 1;
    }
    std::int64_t next = 0;
    std::int64_t outOfOrder = 0;
};

struct QueueThreadsTest : testing::Test
{
    engine::BlockPools pools;
    engine::BlockPools::Binding binding{&pools};
    std::unique_ptr<EngineCommandQueue> queue = std::make_unique<EngineCommandQueue>();
};

// The model thread waits for room instead of overwriting a batch the audio thread has not taken.
// The audio thread then waits in turn, without freeing anything, while the ring that hands the
// applied batches back is full: the batch applies once the model thread has freed them.
TEST_F(QueueThreadsTest, ACommitIntoAFullBatchRingWaitsForTheAudioThread)
{
    CountingNode node;
    for (std::uint32_t i = 0; i < engine::PointerRing<EngineCommandBatch>::capacity; ++i) {
        queue->beginBatch();
        queue->commitBatch();
    }
    std::atomic<bool> committed{false};
    std::thread model([&] {
        queue->beginBatch();
        queue->postCommand(EngineCommandQueue::makeAttributeCommand(&node, 1, Arguments::withInt64(0)));
        queue->commitBatch();
        committed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(committed.load());
    queue->drainBatches(); // the next slice
    model.join();
    queue->drainBatches(); // may find the return ring full
    queue->runModelActions();
    queue->drainBatches();
    EXPECT_EQ(node.next, 1);
    EXPECT_EQ(node.outOfOrder, 0);
    queue->runModelActions();
}

// The model thread commits a batch per transaction and runs its update cycles while the audio
// thread drains slice by slice and posts actions back, beside two more threads posting actions.
// Every command arrives once and in order; every action runs once and in its poster's order.
TEST_F(QueueThreadsTest, ModelAndAudioThreadsExchangeEverythingExactlyOnce)
{
    constexpr std::int32_t batches = 20000;
    constexpr std::int32_t actionsPerPoster = 50000;
    constexpr std::int32_t posters = 2;

    CountingNode node;
    struct CountingComponent : ModelActionTarget
    {
        void handleEngineAction(std::int32_t code, Arguments* arguments) override
        {
            const std::int32_t value = arguments->int32At(0);
            outOfOrder += value != next[code];
            next[code] = value + 1;
            ++handled;
        }
        bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
        std::int32_t next[posters + 1] = {};
        std::int64_t outOfOrder = 0;
        std::int64_t handled = 0;
    } component;

    std::atomic<bool> audioDone{false};
    std::thread audio([&] {
        // One action back per applied batch; a refused one is posted again on the next slice, as
        // the audio thread never waits.
        std::int32_t posted = 0;
        while (node.next < batches || posted < batches) {
            queue->drainBatches();
            while (posted < node.next && queue->postModelAction(&component, 0, Arguments::withInt32(posted)))
                ++posted;
        }
        audioDone = true;
    });
    std::vector<std::thread> others;
    for (std::int32_t poster = 1; poster <= posters; ++poster) {
        others.emplace_back([&, poster] {
            for (std::int32_t i = 0; i < actionsPerPoster; ++i)
                while (!queue->postModelAction(&component, poster, Arguments::withInt32(i)))
                    std::this_thread::yield();
        });
    }

    for (std::int32_t i = 0; i < batches; ++i) {
        queue->beginBatch();
        queue->postCommand(EngineCommandQueue::makeAttributeCommand(&node, 1, Arguments::withInt64(i)));
        queue->commitBatch();
        if (i % 64 == 0)
            queue->runModelActions();
    }
    while (!audioDone.load() || component.handled < batches + posters * actionsPerPoster) {
        queue->runModelActions();
        std::this_thread::yield();
    }
    audio.join();
    for (std::thread& thread : others)
        thread.join();

    EXPECT_EQ(node.next, batches);
    EXPECT_EQ(node.outOfOrder, 0);
    EXPECT_EQ(component.handled, batches + posters * actionsPerPoster);
    EXPECT_EQ(component.outOfOrder, 0);
}

} // namespace
} // namespace kvl::mirror
