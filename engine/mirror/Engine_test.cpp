#include "engine/core/runtime/Engine.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"
#include "signal/dispatch/FloatMode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace engine {
namespace {

using kvl::core::KavelEngine;
using testsupport::FakeClock;
using testsupport::ManualDevice;
using testsupport::RecordingRoot;
using testsupport::TestDocument;

std::string messageOf(const base::core::Exception& e)
{
    return e.getMessage().toUtf8();
}

// A KavelEngine on a device driven by hand, with the document's recording root installed.
struct EngineFixture
{
    explicit EngineFixture(double rate = 48000, std::int32_t block = 256, std::int32_t outputs = 2)
        : engine(document, nullptr)
    {
        auto owned = std::make_unique<ManualDevice>(rate, block, outputs);
        device = owned.get();
        engine.setClock(FakeClock::clock());
        engine.setDevice(std::move(owned));
        engine.attachAudioDevice();
        engine.setRoot(document.getOrCreateEngineNode());
        root = document.root();
    }

    TestDocument document;
    KavelEngine engine;
    ManualDevice* device;
    RecordingRoot* root;
};

TEST(Engine, SliceSizeCutsTheDeviceBlockIntoAtMostFifteenEqualSlices)
{
    EngineFixture f;
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{32, 32},     {441, 441},   {1024, 1024},
                                                           {1025, 205},  {2000, 1000}, {3000, 1000},
                                                           {4096, 1024}, {15360, 1024}};
    for (auto [device, slice] : sizes)
        EXPECT_EQ(f.engine.sliceSize(device), slice) << device;
    for (std::int32_t device : {16, 17, 1031, 4097, 16000, 0, -64}) {
        try {
            f.engine.sliceSize(device);
            ADD_FAILURE() << device;
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(messageOf(e), "Could not find a suitable internal buffer size for buffer size: " +
                                        std::to_string(device));
        }
    }
}

TEST(Engine, ProcessRunsEqualSlicesInTheEngineFloatModeAndRestoresTheThreadsMode)
{
    EngineFixture f(48000, 3000);
    f.engine.startDevice();
    ASSERT_EQ(f.engine.state(), Engine::running);
    EXPECT_TRUE(f.engine.isRunningFlagSet());

    // The thread runs with round-toward-zero and exceptions unmasked but for inexact results.
    const std::uint32_t own = 0x6000 | 0x1000;
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(own);
    f.root->slices.reserve(8);
    {
        testsupport::AllocationTrap trap;
        f.engine.process(3000);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    const std::uint32_t after = simd::floatMode() & ~0x3Fu;
    simd::setFloatMode(saved);
    EXPECT_EQ(after, own);

    ASSERT_EQ(f.root->slices.size(), 3u);
    for (std::int32_t i = 0; i < 3; ++i) {
        const auto& slice = f.root->slices[i];
        EXPECT_EQ(slice.frames, 1000);
        EXPECT_EQ(slice.offset, 1000 * i);
        EXPECT_EQ(slice.sampleCounter, 1000 * i);
        EXPECT_EQ(slice.floatMode & ~0x3Fu, (own | 0x8040 | 0x1F80) & ~0x6000u);
    }
    EXPECT_EQ(f.root->beginBlocks.load(), 3);
    EXPECT_EQ(f.engine.blockContext().framesReciprocal, 1.0f / 1000);
    EXPECT_EQ(f.engine.blockContext().timeNanos, std::int64_t(FakeClock::micros.load()) * 1000);
    EXPECT_EQ(f.engine.blockContext().sampleRate, 48000);
    // A context per rate shift, made for the slice.
    for (std::int32_t shift = 0; shift <= BlockContext::maxRateShift; ++shift) {
        const BlockContext* rated = f.engine.blockContext().atRateShift(shift);
        ASSERT_NE(rated, nullptr) << shift;
        EXPECT_EQ(rated->frames, 1000 << shift);
        EXPECT_EQ(rated->sampleRate, 48000 << shift);
    }
}

TEST(Engine, MeterUpdatesEveryFifteenMillisecondsOfFrames)
{
    struct Case
    {
        double rate;
        std::vector<std::int64_t> updates; // slice counters with the flag, 32-frame slices
    };
    // 719 frames at 48000 Hz: the flag on the first slice, then once the countdown has run out.
    const Case cases[] = {{48000, {1, 25, 47, 70}}, {44100, {1, 23, 44, 64}}};
    for (const Case& c : cases) {
        EngineFixture f(c.rate, 32);
        f.engine.startDevice();
        for (int i = 0; i < 80; ++i)
            f.engine.process(32);
        std::vector<std::int64_t> updates;
        for (const auto& slice : f.root->slices)
            if (slice.meterUpdate)
                updates.push_back(slice.sliceCounter);
        EXPECT_EQ(updates, c.updates) << c.rate;
    }
}

TEST(Engine, NotRunningStatesSkipTheGraphAndStillWakeTheSemaphores)
{
    base::core::Semaphore midiA, midiB, media;
    {
        EngineFixture f(44100, 2000, 5);
        f.engine.setWakeSemaphores(&midiA, &midiB, &media);
        f.engine.process(2000); // idle: nothing runs, in two slices
        EXPECT_TRUE(f.root->slices.empty());
        EXPECT_TRUE(f.device->writes.empty());
        for (int i = 0; i < 2; ++i) { // one per slice
            EXPECT_TRUE(midiA.tryAcquire(0));
            EXPECT_TRUE(midiB.tryAcquire(0));
        }
        EXPECT_TRUE(media.tryAcquire(0)); // one per block
        EXPECT_FALSE(midiA.tryAcquire(0));
        EXPECT_FALSE(media.tryAcquire(0));
    }
}

TEST(Engine, StopHandshakeWaitsForTheDeviceThreadOnlyWhileRunning)
{
    EngineFixture f(44100, 256);
    // Not running: returns at once.
    EXPECT_FALSE(f.engine.stopProcessing(60000));
    EXPECT_EQ(f.engine.state(), Engine::idle);

    f.engine.startDevice();
    // No slice comes: the request is taken back after the time-out.
    EXPECT_FALSE(f.engine.stopProcessing(20));
    EXPECT_EQ(f.engine.state(), Engine::running);

    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> answer{false};
        std::thread model([&] { answer = f.engine.stopProcessing(60000); });
        while (f.engine.state() != Engine::stopRequested)
            std::this_thread::yield();
        const auto before = f.root->slices.size();
        f.engine.process(256); // the next slice confirms the stop without running the graph
        model.join();
        EXPECT_TRUE(answer);
        EXPECT_EQ(f.engine.state(), Engine::stopped);
        f.engine.process(256); // stopped: nothing runs
        EXPECT_EQ(f.root->slices.size(), before);
        EXPECT_TRUE(f.engine.stopProcessing(10)); // already stopped
        f.engine.resumeProcessing();
        EXPECT_EQ(f.engine.state(), Engine::running);
        f.engine.process(256);
        EXPECT_EQ(f.root->slices.size(), before + 1);
    }
}

TEST(Engine, WatchdogReportsADeadDeviceOnceAfterFivePlusOneSeconds)
{
    EngineFixture f(44100, 256);
    FakeClock::millis = 1'000'000;
    f.engine.startDevice();
    f.engine.process(256);

    auto at = [&](std::int64_t offset) {
        FakeClock::millis = 1'000'000 + offset;
        f.engine.checkDeviceAlive();
    };
    at(5000); // a slice within the last 5 s
    at(5001); // doubt begins
    at(5900);
    EXPECT_EQ(f.device->aliveQuestions, 0);
    f.engine.process(256); // a slice clears the doubt
    at(6002);
    at(10900);
    EXPECT_EQ(f.device->aliveQuestions, 0);
    at(10901); // doubt again
    at(11901); // confirmed: the device says it lives
    EXPECT_EQ(f.device->aliveQuestions, 1);
    EXPECT_EQ(f.document.stoppedResponding, 0);
    EXPECT_EQ(f.engine.state(), Engine::running);

    f.device->alive = false;
    at(16902);
    at(17901);
    EXPECT_EQ(f.device->aliveQuestions, 1);
    at(17902);
    EXPECT_EQ(f.device->aliveQuestions, 2);
    EXPECT_EQ(f.document.stoppedResponding, 1);
    EXPECT_EQ(f.engine.state(), Engine::idle);
    EXPECT_FALSE(f.engine.isRunningFlagSet());
    at(60000);
    EXPECT_EQ(f.document.stoppedResponding, 1);
}

TEST(Engine, DeviceAndRootSetUp)
{
    TestDocument document;
    KavelEngine engine(document, nullptr);
    EXPECT_EQ(document.context.queue(), &engine.commandQueue());
    EXPECT_TRUE(engine.commandQueue().isBatchOpen());
    try {
        engine.attachAudioDevice();
        ADD_FAILURE();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(messageOf(e), "No audio interface.");
    }

    auto owned = std::make_unique<ManualDevice>(96000, 64);
    ManualDevice* device = owned.get();
    owned->latency = 77;
    owned->failStart = true;
    engine.setDevice(std::move(owned));
    engine.attachAudioDevice();
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(engine.blockContext().sampleRate, 96000);
    EXPECT_EQ(engine.blockContext().rateReciprocal, 1.0 / 96000);
    EXPECT_EQ(engine.blockContext().outputLatency, 77);
    EXPECT_EQ(engine.deviceBlockSize(), 64);
    engine.startDevice(); // the device's error is printed; the engine stays idle
    EXPECT_EQ(engine.state(), Engine::idle);

    // A disabled root is installed without a process function.
    auto* root = document.root();
    root->setDisabled(true);
    engine.setRoot(root);
    device->failStart = false;
    engine.startDevice();
    engine.process(64);
    EXPECT_TRUE(root->slices.empty());
    EXPECT_EQ(root->beginBlocks.load(), 1);

    engine.reportOverload();
    EXPECT_EQ(document.overloadCountdown, 50);
}

// A run-order entry that waits (200 ms at most) until the other entries of its meeting have
// started: run on one thread, they take the whole wait, on several far less, so the executor keeps
// their order on the workers however loaded the machine.
class Meeting final : public Processable
{
public:
    Meeting(std::atomic<int>& arrived, int entries) : arrived_(arrived), entries_(entries) {}
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&Meeting::process>(this); }
    void process(const BlockContext&)
    {
        arrived_.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (arrived_.load() < entries_ && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

private:
    std::atomic<int>& arrived_;
    int entries_;
};

// On a device whose cycles come in real time, a cycle that follows one run on the workers tells
// them when the next is due before its own batch runs: a worker that reads the time only after
// its share would find this cycle's, already past, and sleep without one. A cycle that runs
// serially withdraws it by its end.
TEST(Engine, WorkersHearOfTheNextCycleBeforeTheBatchOfThisOneRuns)
{
    EngineFixture f(8000, 1024); // one slice a cycle, 128 ms
    constexpr std::int64_t period = 128'000'000;
    f.device->realTimeCycles = true;
    f.engine.start();
    f.engine.startDevice();
    std::atomic<int> arrived{0};
    Meeting first(arrived, 2), second(arrived, 2);
    RunOrder order;
    for (Meeting* entry : {&first, &second}) {
        entry->attach(nullptr);
        order.add(entry);
    }
    order.finish();
    RunOrder nothing; // which the executor refuses: its cycle runs serially
    nothing.finish();
    const base::core::ThreadPool& threads = f.engine.services().workerPool().threads();
    std::int64_t expectedDuringSlice = -1;
    bool spread = true;
    f.root->keepSlices = false;
    f.root->body = [&](const BlockContext& context) {
        expectedDuringSlice = threads.expectedBatchAt();
        arrived = 0;
        if (!context.executor->tryRun(spread ? order : nothing, context))
            (spread ? order : nothing).runSerially(context);
    };
    const auto executor = [&] {
        return static_cast<ParallelComponentExecutor*>(f.engine.blockContext().executor);
    };
    ASSERT_NE(executor(), nullptr);

    f.engine.process(1024); // an order's first slice runs serially (SpreadChoice)
    EXPECT_EQ(threads.expectedBatchAt(), 0);
    f.engine.process(1024); // its second on the workers
    ASSERT_TRUE(executor()->lastRanInParallel());
    const std::int64_t before = base::core::steadyNanos();
    f.engine.process(1024);
    const std::int64_t after = base::core::steadyNanos();
    EXPECT_GE(expectedDuringSlice, before + period);
    EXPECT_LE(expectedDuringSlice, after + period);
    EXPECT_EQ(threads.expectedBatchAt(), expectedDuringSlice);

    spread = false;
    f.engine.process(1024);
    EXPECT_GE(expectedDuringSlice, after + period); // from the cycle before, which ran on the workers
    EXPECT_EQ(threads.expectedBatchAt(), 0);
    f.engine.stopDevice();
}

} // namespace
} // namespace engine
