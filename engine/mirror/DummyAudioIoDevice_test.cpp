#include "engine/core/runtime/devices/DummyAudioIoDevice.h"

#include "base/core/Exception.h"
#include "base/core/ThreadPool.h"
#include "base/testsupport/AddressSpaceLimit.h"
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/files/WaveFixture.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

using testsupport::RecordingRoot;
using testsupport::TestDocument;

struct FormatRecorder final : kvl::mirror::PluginHostFormat
{
    void setProcessingFormat(std::int32_t rate, std::int32_t block) override
    {
        sampleRate = rate;
        blockSize = block;
    }
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
};

// Whole device blocks while `more` says so (asked once per block), then the range's end; a range
// that does not advance stands still.
struct BlockRange final : RenderRange
{
    explicit BlockRange(std::function<bool()> more, bool advancing = true)
        : more(std::move(more)), advancing(advancing)
    {
    }
    std::int32_t framesToRender() override
    {
        ended = ended || !more();
        return ended ? 0 : DummyAudioIoDevice::block;
    }
    void begin() override {}
    void end() override {}
    bool advanced() const override { return advancing; }

    std::function<bool()> more;
    bool advancing;
    bool ended = false;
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
    kvl::mirror::KavelEngine engine(document, &host);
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
    const base::core::ThreadPool& workers = engine.services().workerPool().threads();
    EXPECT_EQ(workers.priorityLevel(), 3);
    // The slice thread is the last processor's worker.
    EXPECT_EQ(workers.workerCount(), std::max(base::core::processorCount() - 1, 1));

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
    kvl::mirror::KavelEngine engine(document, nullptr);
    DummyAudioIoDevice device(engine);
    device.open();
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.sampleRate(), 44100.0);
    EXPECT_EQ(device.blockSize(), 256);
    EXPECT_EQ(device.inputLatency(0), 0);
    EXPECT_EQ(device.outputLatency(), 0);
    EXPECT_EQ(device.inputChannelCount(), 0);
    EXPECT_EQ(device.outputChannelCount(), 2);
    device.stop(); // not started: nothing to wait for
    device.close();
    EXPECT_FALSE(device.isOpen());
}

// A test render: the blocks run on the caller's thread with the device's thread held, what the
// engine writes to channels 0 and 1 reaches a 16-bit stereo file whole, and the device goes on
// afterwards. Refusals and a render that fails midway leave no file.
TEST(DummyAudioIoDevice, RendersWhatTheEngineWritesIntoAFile)
{
    TestDocument document;
    kvl::mirror::KavelEngine engine(document, nullptr);
    engine.startWithoutDevice(48000);
    auto* device = static_cast<DummyAudioIoDevice*>(engine.device());
    const testing::TempFolder folder("dummy-render");
    const std::string path = (folder / "render.wav").string();

    BlockRange none([] { return false; });
    EXPECT_THROW(device->renderToFile(base::core::String::fromUtf8(path.c_str()), {}, none),
                 base::core::IOException)
        << "the engine is not running";
    EXPECT_FALSE(std::filesystem::exists(path));

    // Each slice writes a ramp over the device block to the left channel and its negation to the
    // right, through the device as the document root does.
    AudioBuffer::Ptr ramp = AudioBuffer::allocate(256, 2);
    ramp->stride = 2;
    RecordingRoot& root = *document.root();
    root.keepSlices = false;
    std::atomic<std::thread::id> renderThread{};
    root.body = [&](const BlockContext& context) {
        renderThread.store(std::this_thread::get_id());
        for (std::int32_t i = 0; i < context.frames; ++i) {
            const float x = float(context.offset + i) / 256.0f;
            ramp->data()[2 * i] = x;
            ramp->data()[2 * i + 1] = -x;
        }
        static constexpr std::int32_t stereo[2] = {0, 1};
        device->writeOutputs(ramp.get(), stereo, 2, context.frames, context.offset);
    };
    engine.startDevice();
    waitForSlices(root, 2);

    std::int32_t blocks = 0;
    bool ranHere = true;
    bool heldBeforeTheFirstBlock = false;
    BlockRange five([&] {
        ranHere = ranHere && renderThread.load() == std::this_thread::get_id();
        return ++blocks <= 5;
    });
    const OfflineRender::Outcome outcome = device->renderToFile(
        base::core::String::fromUtf8(path.c_str()),
        [&] {
            // Three device periods without a slice: the device's thread is held.
            const std::int64_t processed = root.processed.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * DummyAudioIoDevice::periodMillis));
            heldBeforeTheFirstBlock = blocks == 0 && root.processed.load() == processed;
        },
        five);
    EXPECT_EQ(outcome, OfflineRender::Outcome::completed);
    EXPECT_TRUE(heldBeforeTheFirstBlock) << "held() runs with the thread held, before the first block";
    EXPECT_TRUE(ranHere) << "every block of the render runs on the caller's thread";
    const std::int64_t after = root.processed.load();
    waitForSlices(root, after + 2); // the device's own thread goes on
    EXPECT_TRUE(device->isStarted());

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 5 * 256);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> samples(std::size_t(info.frames) * 2);
    ASSERT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    for (std::size_t f = 0; f < samples.size() / 2; f += 97) {
        const short x = short((f % 256) * 128); // f / 256 of full scale
        ASSERT_EQ(samples[2 * f], x) << f;
        ASSERT_EQ(samples[2 * f + 1], -x) << f;
    }

    // A render that fails midway removes its file.
    const std::string failed = (folder / "failed.wav").string();
    blocks = 0;
    BlockRange failing([&]() -> bool {
        if (++blocks == 3)
            throw base::core::IOException(base::core::String("stop"));
        return true;
    });
    EXPECT_THROW(device->renderToFile(base::core::String::fromUtf8(failed.c_str()), {}, failing),
                 base::core::IOException);
    EXPECT_FALSE(std::filesystem::exists(failed));
    EXPECT_TRUE(device->isStarted());

    // A range that stands still stalls the render after the device's limit of blocks: no file.
    blocks = 0;
    BlockRange still([&] { return ++blocks > 0; }, false);
    EXPECT_EQ(device->renderToFile(base::core::String::fromUtf8(failed.c_str()), {}, still),
              OfflineRender::Outcome::stalled);
    EXPECT_EQ(blocks, TestRenderingDevice::stalledBlocks);
    EXPECT_FALSE(std::filesystem::exists(failed));
    EXPECT_TRUE(device->isStarted());
    engine.stopDevice();
}

enum RefusedResumeChild : int {
    refusedResumePassed = 0,
    refusedResumeThrew = 10,
    refusedResumeStillStarted = 11,
    refusedResumeNoLimit = 12,
    refusedResumeRenderFailed = 13,
};

// Leaves new threads no room: their stacks grow to 64 MB, more than glibc keeps of ended threads'
// stacks for reuse (the device's own thread has just ended), and the address space is limited to
// what the process holds and 4 MB more. False when the limit does not take.
bool refuseNewThreads()
{
    base::testsupport::askLargeThreadStacks();
    return base::testsupport::limitAddressSpaceAboveHeld(std::uint64_t{4} << 20, false);
}

int renderWhileNewThreadsAreRefused()
{
    TestDocument document;
    kvl::mirror::KavelEngine engine(document, nullptr);
    engine.startWithoutDevice(48000);
    auto* device = static_cast<DummyAudioIoDevice*>(engine.device());
    document.root()->keepSlices = false;
    engine.startDevice();
    const testing::TempFolder folder("dummy-refused-resume");
    const std::string path = (folder / "render.wav").string();
    std::int32_t blocks = 0;
    BlockRange two([&] { return ++blocks <= 2; });
    bool limited = false;
    try {
        const OfflineRender::Outcome outcome = device->renderToFile(
            base::core::String::fromUtf8(path.c_str()), [&] { limited = refuseNewThreads(); }, two);
        if (outcome != OfflineRender::Outcome::completed)
            return refusedResumeRenderFailed;
    } catch (...) {
        return refusedResumeThrew;
    }
    if (!limited)
        return refusedResumeNoLimit;
    if (device->isStarted() || device->isAlive())
        return refusedResumeStillStarted;
    engine.stopDevice();
    return refusedResumePassed;
}

// The device's thread cannot be started again after a render: the render still completes, nothing
// is thrown out of the resume, and the device is stopped and no longer alive (the watchdog's
// report), instead of the process ending on an exception leaving a destructor.
TEST(DummyAudioIoDevice, AThreadRefusedAfterARenderLeavesTheDeviceStoppedAndNotAlive)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a forked child of a threaded process is not followed under ThreadSanitizer";
#endif
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        _exit(renderWhileNewThreadsAreRefused());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == refusedResumeNoLimit)
        GTEST_SKIP() << "an address-space limit has no effect on this process";
    EXPECT_EQ(WEXITSTATUS(status), refusedResumePassed);
}

} // namespace
} // namespace engine
