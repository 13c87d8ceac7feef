#include "engine/core/runtime/devices/DummyAudioIoDevice.h"

#include "base/core/ThreadPool.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace engine {
namespace {

using testsupport::RecordingRoot;
using testsupport::TestDocument;

struct FormatRecorder final : kvl::core::PluginHostFormat
{
    void setProcessingFormat(std::int32_t rate, std::int32_t block) override
    {
        sampleRate = rate;
        blockSize = block;
    }
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
};

void waitForSlices(RecordingRoot& root, std::int64_t atLeast)
{
    while (root.processed.load(std::memory_order_acquire) < atLeast)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DummyAudioIoDevice, DrivesTheGraphAndStartsAndStopsRepeatedly)
{
    TestDocument document;
    FormatRecorder host;
    kvl::core::KavelEngine engine(document, &host);
    engine.startWithoutDevice(48000);
    EXPECT_TRUE(document.withoutDevice);
    EXPECT_EQ(document.deferredRuns, 1);
    EXPECT_EQ(host.sampleRate, 48000);
    EXPECT_EQ(host.blockSize, 256);
    EXPECT_EQ(engine.blockContext().sampleRate, 44100);
    EXPECT_EQ(engine.deviceBlockSize(), 256);
    // Processors of the document are built for the device's rate and block.
    EXPECT_EQ(document.context.format().sampleRate, 44100);
    EXPECT_EQ(document.context.format().blockSize, 256);
    EXPECT_EQ(base::core::ThreadPool::priorityLevel(), 3);
    EXPECT_EQ(base::core::ThreadPool::workerCount(), base::core::processorCount());

    RecordingRoot& root = *document.root();
    root.keepSlices = false;
    std::atomic<std::int64_t> frames{0};
    root.body = [&](const BlockContext& context) { frames.fetch_add(context.frames); };

    auto* device = static_cast<DummyAudioIoDevice*>(engine.device());
    for (int round = 0; round < 4; ++round) {
        const std::int64_t before = root.processed.load();
        engine.startDevice();
        EXPECT_TRUE(device->isStarted());
        EXPECT_TRUE(device->isAlive());
        waitForSlices(root, before + 3);
        engine.stopDevice(); // returns once the thread has finished its block
        EXPECT_FALSE(device->isStarted());
        EXPECT_EQ(engine.state(), Engine::idle);
        const std::int64_t after = root.processed.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(root.processed.load(), after);
    }
    // Every block is one slice of 256 frames.
    EXPECT_EQ(frames.load(), 256 * root.processed.load());
    EXPECT_EQ(engine.blockContext().sampleCounter, frames.load());
}

TEST(DummyAudioIoDevice, ReportsItsFixedFormat)
{
    TestDocument document;
    kvl::core::KavelEngine engine(document, nullptr);
    DummyAudioIoDevice device(engine);
    device.open();
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.sampleRate(), 44100.0);
    EXPECT_EQ(device.blockSize(), 256);
    EXPECT_EQ(device.inputLatency(), 0);
    EXPECT_EQ(device.outputLatency(), 0);
    EXPECT_EQ(device.inputChannelCount(), 0);
    EXPECT_EQ(device.outputChannelCount(), 2);
    device.stop(); // not started: nothing to wait for
    device.close();
    EXPECT_FALSE(device.isOpen());
}

} // namespace
} // namespace engine
