/*
 * Drives a KavelEngine by hand, with no audio hardware: a test calls process() where a device
 * callback would, so the test's own thread plays the device thread. The fixture joins a document,
 * an engine, a manual device and a recording root, and leaves the engine idle until startDevice().
 * The expectations then read what the root recorded per slice, what the device counted and what
 * the engine told the document. Time comes from a fake clock shared by the tests, so the
 * watchdog's seconds pass without waiting.
 */
#include "engine/core/runtime/Engine.h"

#include "base/core/Exception.h"
#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"
#include "signal/dispatch/FloatMode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using kvl::mirror::KavelEngine;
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
    // Leaves the engine idle with its root in place; a test that wants slices calls startDevice()
    // first. The root goes in through setRoot() directly, so the run orders and transport hookup
    // that KavelEngine::start() adds are not part of these tests.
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

    // Declared before the engine because members are destroyed in reverse order: the engine's
    // destructor still detaches its queue from this document's context.
    TestDocument document;
    KavelEngine engine;
    // Borrowed: the engine took ownership of the device in setDevice(), and the pointer stays only
    // to steer and inspect it.
    ManualDevice* device;
    RecordingRoot* root;
};

TEST(Engine, SliceSizeCutsTheDeviceBlockIntoAtMostFifteenEqualSlices)
{
    // The smallest divisor from 1 to 15 that brings the slice into 32 to 1024 wins. 1025 is one
    // frame too long whole and not divisible by 2, 3 or 4, so it becomes 5 slices of 205; 15360
    // needs the full 15 slices of 1024.
    EngineFixture f;
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{32, 32},     {441, 441},   {1024, 1024},
                                                           {1025, 205},  {2000, 1000}, {3000, 1000},
                                                           {4096, 1024}, {15360, 1024}};
    for (auto [device, slice] : sizes)
        EXPECT_EQ(f.engine.sliceSize(device), slice) << device;
    // Each fails for its own reason: 16 and 17 are already under 32 frames, 1031 is prime, 4097 is
    // 17 * 241 and so has no divisor up to 15, and 16000 would need 16 slices of 1000. Zero and
    // negative sizes never reach the lower bound.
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
    // Put back before the expectations run, so that the test framework's own code does not execute
    // with floating-point exceptions unmasked.
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(own);
    // Room for the three recorded slices up front, as the recording itself must not allocate while
    // the trap is set.
    f.root->slices.reserve(8);
    {
        testsupport::AllocationTrap trap;
        f.engine.process(3000);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    // The low six bits of MXCSR are sticky exception flags that arithmetic may set at any time, so
    // they are left out of the comparison.
    const std::uint32_t after = simd::floatMode() & ~0x3Fu;
    simd::setFloatMode(saved);
    EXPECT_EQ(after, own);

    ASSERT_EQ(f.root->slices.size(), 3u);
    for (std::int32_t i = 0; i < 3; ++i) {
        const auto& slice = f.root->slices[i];
        EXPECT_EQ(slice.frames, 1000);
        EXPECT_EQ(slice.offset, 1000 * i);
        EXPECT_EQ(slice.sampleCounter, 1000 * i);
        // Inside a slice, denormals are flushed and read as zero (0x8040), all exceptions are
        // masked (0x1F80) and rounding is back to nearest (0x6000 cleared): 0x7000 becomes 0x9FC0.
        EXPECT_EQ(slice.floatMode & ~0x3Fu, (own | 0x8040 | 0x1F80) & ~0x6000u);
    }
    EXPECT_EQ(f.root->beginBlocks.load(), 3);
    EXPECT_EQ(f.engine.blockContext().framesReciprocal, 1.0f / 1000);
    EXPECT_EQ(f.engine.blockContext().timeNanos, std::int64_t(FakeClock::micros.load()) * 1000);
    EXPECT_EQ(f.engine.blockContext().sampleRate, 48000);
    // A context per rate shift, made for the slice.
    for (std::int32_t shift = 0; shift <= BlockContext::maxRateShift; ++shift) {
        // Frames and rate double together, so the slice lasts equally long at each shift: shift 1
        // gives 2000 frames at 96000 Hz.
        const BlockContext* rated = f.engine.blockContext().atRateShift(shift);
        ASSERT_NE(rated, nullptr) << shift;
        EXPECT_EQ(rated->frames, 1000 << shift);
        EXPECT_EQ(rated->sampleRate, 48000 << shift);
    }
}

// The thread of a slice, real-time or offline, counts as its engine's pool's own for the slice
// (what a plug-in host's pipe is chosen by), and as no pool's after it.
TEST(Engine, ASlicesThreadIsItsEnginesPoolsThreadForTheSlice)
{
    EngineFixture f(48000, 256);
    std::vector<const base::core::ThreadPool*> pools;
    f.root->body = [&](const BlockContext&) {
        pools.push_back(base::core::ThreadPool::currentPool());
        // The thread belongs to the pool for the slice without being one of its workers, hence no
        // worker index.
        EXPECT_EQ(base::core::ThreadPool::currentWorkerIndex(), -1);
    };
    f.engine.startDevice();
    f.engine.process(256);
    // Supplies the second entry in pools, from the offline path.
    f.engine.runFinalOfflineSlice();
    const base::core::ThreadPool* own = &f.engine.services().workerPool().threads();
    EXPECT_EQ(pools, (std::vector<const base::core::ThreadPool*>{own, own}));
    EXPECT_EQ(base::core::ThreadPool::currentPool(), nullptr);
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
    // At 48000 Hz, slice 1 sets the countdown to 719 and subtracts the previous slice's frames,
    // still 0. Slices 2 to 24 take 23 * 32 = 736, leaving -17, so slice 25 carries the flag. The
    // remainder is carried over: 719 - 17 = 702 runs out in 22 slices, which gives 47, not 49.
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
    // Declared outside the inner scope so that they outlive the engine, which holds pointers to
    // them.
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
        // Nothing is left over: the counts above are exact, not minimums.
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
        // stopProcessing() blocks until a slice confirms, so it needs a thread of its own while
        // this one plays the device.
        std::thread model([&] { answer = f.engine.stopProcessing(60000); });
        // The slice must not run before the request is in place: it would pass as an ordinary
        // slice, and the model thread would then wait for one that does not come until its
        // time-out.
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
    // Set explicitly because the clock's value is static and may carry over from another test.
    FakeClock::millis = 1'000'000;
    f.engine.startDevice();
    f.engine.process(256);

    auto at = [&](std::int64_t offset) {
        FakeClock::millis = 1'000'000 + offset;
        f.engine.checkDeviceAlive();
    };
    // The limit is inclusive: 0 + 5000 >= 5000 still counts as alive.
    at(5000); // a slice within the last 5 s
    at(5001); // doubt begins
    at(5900);
    EXPECT_EQ(f.device->aliveQuestions, 0);
    // The clock still reads 5900, so silence is now measured from there. Without this slice, the
    // check at 6002 would fall 1001 ms after the doubt began and ask the device.
    f.engine.process(256); // a slice clears the doubt
    at(6002);
    at(10900);
    EXPECT_EQ(f.device->aliveQuestions, 0);
    at(10901); // doubt again
    // A positive answer counts like a slice: the silence starts again at 11901, so the next doubt
    // can begin at 16902 at the earliest.
    at(11901); // confirmed: the device says it lives
    EXPECT_EQ(f.device->aliveQuestions, 1);
    EXPECT_EQ(f.document.stoppedResponding, 0);
    EXPECT_EQ(f.engine.state(), Engine::running);

    f.device->alive = false;
    at(16902);
    // 999 ms of doubt, one short of the confirmation time.
    at(17901);
    EXPECT_EQ(f.device->aliveQuestions, 1);
    at(17902);
    EXPECT_EQ(f.device->aliveQuestions, 2);
    EXPECT_EQ(f.document.stoppedResponding, 1);
    EXPECT_EQ(f.engine.state(), Engine::idle);
    EXPECT_FALSE(f.engine.isRunningFlagSet());
    // The running flag is off, so the check returns at once and the document is not told twice.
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
    // The root still gets its beginBlock call for the slice, but no slice is recorded, since there
    // is no process function to run.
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

} // namespace
} // namespace engine
