// Two engines in one process: an offline render of one document while another document plays on
// the dummy device. The engines share no current object: each has its own queue, reached through
// its own document's context, its own executor, its own slice timing and its own services (meter
// memory, settings, worker pool).

#include "engine/core/files/WaveFixture.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/ComponentExecutor.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/runtime/OfflineRender.h"
#include "engine/core/runtime/devices/DummyAudioIoDevice.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "base/core/ThreadPool.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using testsupport::ManualDevice;
using testsupport::RecordingRoot;
using testsupport::TestDocument;

constexpr std::int64_t rangeFrames = 5000;

float rampAt(std::int64_t frame)
{
    return float(frame % 1000) / 1000.0f;
}

void awaitPlayedSlices(const RecordingRoot& root, std::int64_t atLeast)
{
    while (root.processed.load(std::memory_order_acquire) < atLeast)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The range of the render; at its start it waits until the other engine has played more slices,
// so that both engines are seen processing at once.
struct Range final : RenderRange
{
    std::int32_t framesToRender() override
    {
        const auto g = std::int32_t(std::min<std::int64_t>(256, remaining));
        remaining -= g;
        return g;
    }
    void begin() override
    {
        startFrame = rendering->blockContext().sampleCounter;
        const std::int64_t played = playing->processed.load();
        awaitPlayedSlices(*playing, played + 3);
    }
    void end() override {}

    Engine* rendering = nullptr;
    RecordingRoot* playing = nullptr;
    std::int64_t remaining = rangeFrames;
    std::int64_t startFrame = -1;
};

TEST(TwoEngines, AnOfflineRenderRunsWhileAnotherEnginePlaysOnTheDummyDevice)
{
    TestDocument playingDocument;
    kvl::mirror::KavelEngine player(playingDocument, nullptr);
    player.startWithoutDevice();
    RecordingRoot& playingRoot = *playingDocument.root();
    playingRoot.keepSlices = false;
    player.startDevice();

    TestDocument renderedDocument;
    kvl::mirror::KavelEngine renderer(renderedDocument, nullptr);
    renderer.setDevice(std::make_unique<ManualDevice>(44100, 256));
    renderer.attachAudioDevice();
    renderer.setRoot(renderedDocument.getOrCreateEngineNode());
    RecordingRoot& renderedRoot = *renderedDocument.root();
    renderedRoot.keepSlices = false;
    AudioOutport ramp{1024, 2};
    renderedRoot.body = [&](const BlockContext& context) {
        AudioBuffer* buffer = ramp.buffer();
        buffer->stride = 2;
        for (std::int32_t i = 0; i < context.frames; ++i)
            buffer->data()[2 * i] = buffer->data()[2 * i + 1] = rampAt(context.sampleCounter + i);
    };

    // Each document reaches its own engine's queue.
    EXPECT_EQ(playingDocument.context.queue(), &player.commandQueue());
    EXPECT_EQ(renderedDocument.context.queue(), &renderer.commandQueue());
    EXPECT_NE(&player.commandQueue(), &renderer.commandQueue());

    const std::string dir = ::testing::TempDir() + "two-engines";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/ramp.wav";
    const base::core::String names[] = {base::core::String::fromUtf8(path.c_str())};
    const Outport* const outports[] = {&ramp};
    const std::int32_t latencies[] = {0};
    Range range;
    range.rendering = &renderer;
    range.playing = &playingRoot;
    renderer.renderOffline(names, outports, latencies, range, sampleFormatFloat32, false);
    EXPECT_EQ(renderer.state(), Engine::idle);
    EXPECT_EQ(player.state(), Engine::running) << "the render left the other engine alone";

    const std::int64_t played = playingRoot.processed.load();
    awaitPlayedSlices(playingRoot, played + 3);
    player.stopDevice();

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(std::size_t(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    ASSERT_EQ(info.frames, rangeFrames);
    for (std::int64_t k = 0; k < rangeFrames; ++k)
        ASSERT_EQ(samples[std::size_t(2 * k)], rampAt(range.startFrame + k)) << k;
    std::filesystem::remove_all(dir);
}

// The application's meter block of one engine, filled with 0xAB bytes so that a write shows.
struct ApplicationBlock
{
    static constexpr std::uint64_t size = 4096;
    static constexpr float untouched = std::bit_cast<float>(0xABABABABu);

    explicit ApplicationBlock(const char* suffix)
        : name(("tenvol-meter-mem-two-engines-" + std::to_string(getpid()) + suffix).c_str()),
          memory(new base::core::SharedMemory(size))
    {
        memory->create(name, size);
        std::memset(memory->getView(), 0xAB, size);
    }
    float at(std::int64_t offset) const
    {
        float value;
        std::memcpy(&value, static_cast<const std::byte*>(memory->getView()) + offset, sizeof value);
        return value;
    }

    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> memory;
};

// Each engine has the services its document's context hands it. A setting written for one engine
// changes what the processors of its document do and nothing of the other's; the meters of one
// engine's processors land in its own block and are not seen in the other's.
TEST(TwoEngines, EachEngineHasItsOwnMeterMemoryAndSettings)
{
    TestDocument documentA, documentB;
    kvl::mirror::KavelEngine engineA(documentA, nullptr);
    kvl::mirror::KavelEngine engineB(documentB, nullptr);
    ASSERT_EQ(&engineA.services(), &documentA.context.services());
    ASSERT_EQ(&engineB.services(), &documentB.context.services());

    engineA.services().settings().fadeMillis.store(1.0);
    EXPECT_EQ(engineB.services().settings().fadeMillis.load(), 7.0);
    const auto fadeFor = [](TestDocument& document) {
        AudioPlayerProcessor player(
            testsupport::recordOf({PortKind::note}, {PortKind::audioStereo}, 0, document.context.format()));
        player.updateFadeLength(true);
        return player.fadeLength();
    };
    EXPECT_EQ(fadeFor(documentA), 44) << "1 ms at 44100 Hz, in groups of four";
    EXPECT_EQ(fadeFor(documentB), 308) << "the default 7 ms";

    ApplicationBlock blockA("-a"), blockB("-b");
    engineA.services().meterMemory().open(blockA.name, ApplicationBlock::size);
    engineB.services().meterMemory().open(blockB.name, ApplicationBlock::size);
    const auto clearMeterOf = [](TestDocument& document, std::int32_t offset) {
        const std::initializer_list<PortKind> monos = {
            PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
            PortKind::audioMono, PortKind::audioMono, PortKind::audioMono};
        DynamicsGainComputerAtomProcessor meter(
            testsupport::recordOf(monos, {PortKind::audioMono}, 0, document.context.format()), {},
            LevelRangeSettings{true, offset});
        meter.deactivate(); // writes a range of zeros at its offset
    };
    clearMeterOf(documentA, 64);
    clearMeterOf(documentB, 128);
    EXPECT_EQ(blockA.at(64), 0.0f);
    EXPECT_EQ(blockB.at(128), 0.0f);
    EXPECT_EQ(blockA.at(128), ApplicationBlock::untouched) << "the other engine's meter";
    EXPECT_EQ(blockB.at(64), ApplicationBlock::untouched) << "the other engine's meter";
}

// One channel of a tone, a component of the run order that a ToneRender's root runs on its
// engine's executor.
class ToneChannel final : public Processable
{
public:
    ToneChannel(AudioOutport& tone, std::int32_t channel, double hertz, float amplitude)
        : tone_(tone), channel_(channel), step_(hertz / 44100.0), amplitude_(amplitude)
    {
    }

    // Set before the slices run: the pool an engine's records of this size must come from.
    const EngineBlockPool* ownPool = nullptr;
    // Records this channel made per slice, and those that came from any other pool (or the heap).
    std::atomic<std::int64_t> records{0};
    std::atomic<std::int64_t> foreignRecords{0};
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&ToneChannel::process>(this); }

    void process(const BlockContext& context)
    {
        // A record as a slice hands one to the model thread, on whichever thread runs this channel.
        const std::unique_ptr<Arguments> record(Arguments::withInt64(context.sampleCounter));
        records.fetch_add(1, std::memory_order_relaxed);
        if (BlockPools::poolOf(record.get()) != ownPool)
            foreignRecords.fetch_add(1, std::memory_order_relaxed);
        AudioBuffer* buffer = tone_.buffer();
        for (std::int32_t i = 0; i < context.frames; ++i) {
            const double phase = step_ * double(context.sampleCounter + i) + 0.25 * channel_;
            buffer->data()[2 * i + channel_] = float(amplitude_ * std::sin(6.283185307179586 * phase));
        }
    }

private:
    AudioOutport& tone_;
    std::int32_t channel_;
    double step_;
    float amplitude_;
};

// An engine of its own, started on a device so that its slices carry its executor, that plays a
// tone into a stereo outport and renders it through an OfflineRender of its own: 16-bit with
// dither from `seed`. Its root runs the tone's two channels as a run order on the executor and
// counts the slices that ran on the worker pool and those that fell back to running serially.
struct ToneRender
{
    struct Frames final : RenderRange
    {
        std::int32_t framesToRender() override
        {
            const auto g = std::int32_t(std::min<std::int64_t>(256, remaining));
            remaining -= g;
            return g;
        }
        void begin() override {}
        void end() override {}

        std::int64_t remaining = rangeFrames;
    };

    ToneRender(double hertz, std::uint32_t seed)
        : engine(document, nullptr), seed(seed), left(tone, 0, hertz, 0.5f), right(tone, 1, hertz, 0.25f)
    {
        engine.setDevice(std::make_unique<ManualDevice>(44100, 256));
        engine.start();
        document.root()->keepSlices = false;
        tone.buffer()->stride = 2;
        left.attach(nullptr);
        right.attach(nullptr);
        for (ToneChannel* channel : {&left, &right})
            channel->ownPool = engine.services().blockPools().poolForSize(sizeof(Arguments));
        channels.add(&left);
        channels.add(&right);
        channels.finish();
        document.root()->body = [this](const BlockContext& context) {
            if (context.executor && context.executor->tryRun(channels, context)) {
                ++parallelSlices;
            } else {
                channels.runSerially(context);
                ++serialSlices;
            }
        };
    }
    // The file's bytes; the engine starts each render from where its previous one left it, so
    // every render of the test runs on a fresh engine.
    std::vector<char> render(const std::string& path)
    {
        OfflineRender::Settings settings;
        settings.format = sampleFormatInt16;
        settings.dither = true;
        settings.ditherSeed = seed;
        OfflineRender render(engine, std::move(settings));
        Frames range;
        const RenderOutput output{base::core::String::fromUtf8(path.c_str()), &tone, 0};
        EXPECT_EQ(render.run({&output, 1}, range), OfflineRender::Outcome::completed);
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    TestDocument document;
    kvl::mirror::KavelEngine engine;
    std::uint32_t seed;
    AudioOutport tone{1024, 2};
    ToneChannel left, right;
    RunOrder channels;
    std::int64_t parallelSlices = 0;
    std::int64_t serialSlices = 0;
};

// Two engines render at once on two threads, each with its own dither, its own worker pool and its
// own block pools: each file is the one its render gives alone, byte for byte, and every slice of
// both ran its components on its engine's pool and took its records from its engine's blocks. A generator
// shared between the renders would interleave their noise and change both files; a pool shared between them
// would run one engine's batch at a time and send the other's slices to run serially.
TEST(TwoEngines, RendersAtOnceOnTwoThreadsEqualTheirRendersAlone)
{
    const testing::TempFolder folder("two-engine-renders");
    const auto path = [&](const char* name) { return (folder / name).string(); };
    const std::vector<char> aloneA = ToneRender(440, 1).render(path("a-alone.wav"));
    const std::vector<char> aloneB = ToneRender(550, 2).render(path("b-alone.wav"));
    ASSERT_GT(aloneA.size(), std::size_t(4 * rangeFrames));
    ASSERT_NE(aloneA, aloneB);

    ToneRender a(440, 1);
    ToneRender b(550, 2);
    std::atomic<int> ready{0};
    std::vector<char> togetherA, togetherB;
    const auto run = [&](ToneRender& render, std::vector<char>& bytes, const std::string& file) {
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        bytes = render.render(file);
    };
    std::thread first(run, std::ref(a), std::ref(togetherA), path("a.wav"));
    std::thread second(run, std::ref(b), std::ref(togetherB), path("b.wav"));
    first.join();
    second.join();
    EXPECT_TRUE(togetherA == aloneA) << "the first engine's file differs from its render alone";
    EXPECT_TRUE(togetherB == aloneB) << "the second engine's file differs from its render alone";

    base::core::ThreadPool& poolA = a.engine.services().workerPool().threads();
    base::core::ThreadPool& poolB = b.engine.services().workerPool().threads();
    EXPECT_NE(&poolA, &poolB);
    EXPECT_GT(poolA.workerCount(), 0);
    EXPECT_GT(poolB.workerCount(), 0);
    EXPECT_GT(a.parallelSlices, 0);
    EXPECT_GT(b.parallelSlices, 0);
    EXPECT_EQ(a.serialSlices, 0);
    EXPECT_EQ(b.serialSlices, 0);

    // The records each engine's slices made, on its render's thread and on its workers, came from
    // its own block pools.
    for (ToneRender* render : {&a, &b}) {
        for (ToneChannel* channel : {&render->left, &render->right}) {
            EXPECT_GT(channel->records.load(), 0);
            EXPECT_EQ(channel->foreignRecords.load(), 0);
        }
    }
    EXPECT_NE(a.left.ownPool, b.left.ownPool);
}

} // namespace
} // namespace engine
