// The offline render end to end: a sine and an impulse into two stereo outports, rendered into WAV
// files that libsndfile and sox read back.
#include "base/core/Exception.h"
#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/TpdfDither.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace engine {
namespace {

using testsupport::ManualDevice;
using testsupport::RecordingRoot;
using testsupport::TestDocument;

constexpr double rate = 44100;
// At 256 frames a slice, 10000 frames are 39 full slices (9984 frames) and a rest of 16, so a
// partial last slice is part of what the tests cover.
constexpr std::int64_t rangeFrames = 10000;
// Must exceed the 100 frames of latency the second file gets by default, or the impulse would fall
// before that file's start. Graph frame 600 lies in the range's third slice of 256 and file frame
// 500 in the second, so the shift crosses a slice boundary.
constexpr std::int64_t impulseAfterStart = 600;

// Depends on the absolute frame alone and rounds to float once, at the end. The tests call it
// again with range.startFrame + k and may therefore compare float files for exact equality.
float sineAt(std::int64_t frame)
{
    return float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(frame) / rate));
}

// The test graph: a sine into one stereo outport and, once the range has begun, an impulse
// (left 1, right -0.25) into another.
struct Graph
{
    // Room for 1024 stereo frames, the largest slice these tests let the engine run; process()
    // writes 2 * context.frames values without checking.
    AudioOutport sine{1024, 2};
    AudioOutport impulse{1024, 2};
    // -1 matches no frame, since the counter runs from 0 upwards. The impulse outport stays silent
    // until a test sets a frame from the range's begin.
    std::int64_t impulseFrame = -1;

    // Keeps no state between slices: each value follows from sampleCounter + i, so the signal is
    // the same however the engine cuts it into slices. Both outports are written interleaved, left
    // then right, which the stride of 2 tells their readers.
    void process(const BlockContext& context)
    {
        AudioBuffer* s = sine.buffer();
        AudioBuffer* p = impulse.buffer();
        s->stride = 2;
        p->stride = 2;
        for (std::int32_t i = 0; i < context.frames; ++i) {
            const std::int64_t frame = context.sampleCounter + i;
            s->data()[2 * i] = s->data()[2 * i + 1] = sineAt(frame);
            const bool on = frame == impulseFrame;
            p->data()[2 * i] = on ? 1.0f : 0.0f;
            p->data()[2 * i + 1] = on ? -0.25f : 0.0f;
        }
    }
};

// A range of rangeFrames frames; records where the engine was at its begin and end.
struct Range final : RenderRange
{
    Range(Engine& engine, RecordingRoot& root, std::int32_t slice) : engine(engine), root(root), slice(slice)
    {
    }

    // Hands out the range piece by piece. With slice 1024 the answers are nine times 1024, then
    // 784, then 0 for every later call; -1 tells the engine that the render is cancelled and
    // leaves the remaining count as it is.
    std::int32_t framesToRender() override
    {
        if (cancel)
            return -1;
        const auto g = std::int32_t(std::min<std::int64_t>(slice, remaining));
        remaining -= g;
        return g;
    }
    void begin() override
    {
        // Both records are taken before onBegin runs, because callbacks compute from them: the
        // impulse test places its impulse at startFrame + 600.
        startFrame = engine.blockContext().sampleCounter;
        slicesAtBegin = root.processed.load();
        if (onBegin)
            onBegin();
    }
    void end() override { slicesAtEnd = root.processed.load(); }

    // References, so the fixture that owns the engine and the root has to outlive the range; the
    // tests declare it first.
    Engine& engine;
    RecordingRoot& root;
    std::int32_t slice;
    std::int64_t remaining = rangeFrames;
    bool cancel = false;
    std::int64_t startFrame = -1;
    std::int64_t slicesAtBegin = -1;
    std::int64_t slicesAtEnd = -1;
    std::function<void()> onBegin;
};

// An engine with a hand-driven device and a root whose body runs the test graph. The body captures
// this, so the fixture has to stay where it was built. Each test makes its own, which starts the
// frame counter, the slice count and the graph afresh.
struct RenderFixture
{
    explicit RenderFixture(std::int32_t block = 256) : engine(document, nullptr)
    {
        // Five output channels, an odd number, so that the device is written as two pairs and one
        // single channel.
        auto owned = std::make_unique<ManualDevice>(rate, block, 5);
        // The engine takes over the device in setDevice; the raw pointer is kept so that tests can
        // look at the recorded writes.
        device = owned.get();
        engine.setDevice(std::move(owned));
        engine.attachAudioDevice();
        engine.setRoot(document.getOrCreateEngineNode());
        root = document.root();
        root->keepSlices = false;
        root->body = [this](const BlockContext& context) {
            graph.process(context);
            // Counts the slices that ask for a meter update. The tests expect 0 after a render,
            // pre-roll and tail included.
            meterUpdates += context.meterUpdate ? 1 : 0;
            lastFrames = context.frames;
        };
        // A parameterised test's name contains a slash, as in "Name/1", so the path can be nested
        // and create_directories has to make every level. The folder remains after the run, and a
        // later run finds the old files in it.
        const std::string dir = ::testing::TempDir() + "offline-render-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
        folder = dir;
    }

    // Names, outports and latencies are parallel lists: entry i of each describes file i. By
    // default the sine goes out unshifted and the impulse 100 frames early, so file frame k of the
    // second holds graph frame startFrame + 100 + k.
    std::vector<std::string> render(Range& range, std::int32_t format, bool dither,
                                    std::vector<std::int32_t> latencies = {0, 100})
    {
        const std::vector<std::string> paths = {folder + "/sine.wav", folder + "/impulse.wav"};
        const std::vector<base::core::String> names = {base::core::String::fromUtf8(paths[0].c_str()),
                                                       base::core::String::fromUtf8(paths[1].c_str())};
        const std::vector<const Outport*> outports = {&graph.sine, &graph.impulse};
        engine.renderOffline(names, outports, latencies, range, format, dither);
        return paths;
    }

    // Declared before the engine, which is constructed from it; members are built in this order
    // and destroyed in reverse, so the document outlives the engine.
    TestDocument document;
    kvl::mirror::KavelEngine engine;
    ManualDevice* device;
    RecordingRoot* root;
    Graph graph;
    int meterUpdates = 0;
    std::int32_t lastFrames = 0;
    std::string folder;
};

struct WavContent
{
    SF_INFO info{};
    std::vector<int> ints; // full-scale 32-bit values
    std::vector<float> floats;
};

// Reads the whole file twice, as integers and as floats. An unreadable file fails the test and
// yields empty vectors, so callers must check the frame count or earlier failures before they
// index.
WavContent readWav(const std::string& path)
{
    WavContent content;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &content.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file)
        return content;
    // libsndfile counts in frames; the vectors hold interleaved samples, 20000 for a full stereo
    // range.
    const auto samples = std::size_t(content.info.frames * content.info.channels);
    content.ints.resize(samples);
    content.floats.resize(samples);
    EXPECT_EQ(sf_readf_int(file, content.ints.data(), content.info.frames), content.info.frames);
    // The integer read has left the position at the end of the file; without the rewind the float
    // read would return 0 frames.
    sf_seek(file, 0, SEEK_SET);
    EXPECT_EQ(sf_readf_float(file, content.floats.data(), content.info.frames), content.info.frames);
    sf_close(file);
    return content;
}

// Returns what the shell command prints. A command that cannot be started or fails may leave the
// result empty, and then std::stol in soxRead throws and ends the test.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        // pclose waits for the command and gives its exit status, so a sox that is missing or
        // rejects the file shows up here.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

// What sox makes of a file: its rate, channels and samples per channel, and the left channel.
struct SoxView
{
    long rate, channels, samples;
    std::vector<float> left;
};

// Expects a stereo file: sox writes it out as raw 32-bit floats, so a frame is 8 bytes and the
// left sample is the first 4 of them.
SoxView soxRead(const std::string& path)
{
    SoxView view{};
    view.rate = std::stol(run("sox --i -r '" + path + "'"));
    view.channels = std::stol(run("sox --i -c '" + path + "'"));
    view.samples = std::stol(run("sox --i -s '" + path + "'"));
    const std::string raw = run("sox '" + path + "' -t raw -e floating-point -b 32 -");
    const std::size_t frames = raw.size() / 8;
    view.left.resize(frames);
    // Copied bytewise because the string's characters are not float objects and need not be
    // aligned as such.
    for (std::size_t i = 0; i < frames; ++i)
        std::memcpy(&view.left[i], raw.data() + 8 * i, 4);
    return view;
}

struct FormatCase
{
    std::int32_t format;
    int sndfileSubtype;
    int bits; // of the integer formats; 0 for float
};

class OfflineRender : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(OfflineRender, WritesTheRangeShiftedByEachLatencyWithDither)
{
    const FormatCase c = GetParam();
    RenderFixture f;
    Range range(f.engine, *f.root, 256);
    // The pre-roll's length is not known to the graph, so the impulse is placed when the range
    // begins: at frame 100096 + 600 = 100696 here.
    range.onBegin = [&] { f.graph.impulseFrame = range.startFrame + impulseAfterStart; };
    const auto paths = f.render(range, c.format, true);

    // Pre-roll and tail: 391 slices of 256 frames each side.
    EXPECT_EQ(range.startFrame, 391 * 256);
    // 391 * 256 = 100096 frames have run by now, and the slice that opens the range is not yet
    // counted.
    EXPECT_EQ(range.slicesAtBegin, 391);
    EXPECT_EQ(f.root->processed.load() - range.slicesAtEnd, 391);
    // No slice of the render, in the range or around it, may ask for a meter update.
    EXPECT_EQ(f.meterUpdates, 0);
    EXPECT_EQ(f.engine.state(), Engine::idle);

    const WavContent sine = readWav(paths[0]);
    const WavContent impulse = readWav(paths[1]);
    for (const WavContent* w : {&sine, &impulse}) {
        EXPECT_EQ(w->info.frames, rangeFrames);
        EXPECT_EQ(w->info.samplerate, 44100);
        EXPECT_EQ(w->info.channels, 2);
        EXPECT_EQ(w->info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(w->info.format & SF_FORMAT_SUBMASK, c.sndfileSubtype);
    }
    // The loops below index the samples up to 2 * rangeFrames, which is valid only if both files
    // opened with the expected length.
    if (testing::Test::HasFailure())
        return;

    if (c.bits == 0) { // float: the graph's values as they were, never dithered
        for (std::int64_t k = 0; k < rangeFrames; ++k) {
            ASSERT_EQ(sine.floats[2 * k], sineAt(range.startFrame + k)) << k;
            ASSERT_EQ(sine.floats[2 * k + 1], sineAt(range.startFrame + k)) << k;
        }
        for (std::int64_t k = 0; k < rangeFrames; ++k) {
            // The impulse left the graph at range frame 600, so with a latency of 100 it stands at
            // file frame 500; the last 100 frames of this file come from the graph's tail after
            // the range.
            const bool on = k == impulseAfterStart - 100; // latency 100
            ASSERT_EQ(impulse.floats[2 * k], on ? 1.0f : 0.0f) << k;
            ASSERT_EQ(impulse.floats[2 * k + 1], on ? -0.25f : 0.0f) << k;
        }
    } else {
        // Integer samples: the exact value plus TPDF noise of one LSB, rounded.
        const int shift = 32 - c.bits;
        // One LSB is the unit from here on: scale is 32768 at 16 bits and 8388608 at 24. The
        // samples were read left-aligned in 32 bits, so the shift by 16 or 8 brings them to the
        // same unit.
        const double scale = std::ldexp(1.0, c.bits - 1);
        double sum = 0, squares = 0, peak = 0;
        for (std::int64_t k = 0; k < 2 * rangeFrames; ++k) {
            // k counts interleaved samples, so k / 2 is the frame and left and right are compared
            // with the same sine value.
            const double error = (sine.ints[k] >> shift) - sineAt(range.startFrame + k / 2) * scale;
            sum += error;
            squares += error * error;
            // Noise stays within 1 LSB and rounding adds at most 1/2, which gives the bound of 1.5
            // checked below.
            peak = std::max(peak, std::abs(error));
        }
        const double n = 2.0 * rangeFrames;
        // The error's deviation of 0.5 LSB over 20000 samples leaves the mean a standard error of
        // about 0.0035, so 0.03 is a wide margin.
        EXPECT_NEAR(sum / n, 0.0, 0.03);
        // Triangular noise of one LSB (variance 1/6) plus the rounding's 1/12.
        EXPECT_NEAR(std::sqrt(squares / n), 0.5, 0.05);
        // At 24 bits the float sum of signal and noise is itself rounded, by up to 1/8 LSB.
        EXPECT_LT(peak, c.bits == 24 ? 1.625 : 1.5);

        // Silence carries the dither alone: values -1, 0 and 1 LSB, about half of them 0.
        std::int64_t nonZero = 0;
        // Both channels of the impulse's frame, samples 1000 and 1001, are skipped; they are
        // checked on their own below.
        for (std::int64_t k = 0; k < 2 * rangeFrames; ++k) {
            if (k / 2 == impulseAfterStart - 100)
                continue;
            const int v = impulse.ints[k] >> shift;
            ASSERT_LE(std::abs(v), 1) << k;
            nonZero += v != 0;
        }
        // Silence rounds to nonzero only where the noise exceeds 1/2 LSB. Each tail of the
        // triangle has the area 1/2 * 1/2 * 1/2 = 1/8, together 1/4.
        EXPECT_NEAR(double(nonZero) / n, 0.25, 0.03); // P(|n| > 1/2) for triangular noise on (-1, 1)
        // 1.0 would be 32768 at 16 bits, one more than the format holds, so the peak is expected
        // at 32767. The right channel, -8192, has room and may move by 1 LSB with the dither.
        EXPECT_NEAR(impulse.ints[2 * (impulseAfterStart - 100)] >> shift, scale - 1, 1);
        EXPECT_NEAR(impulse.ints[2 * (impulseAfterStart - 100) + 1] >> shift, -0.25 * scale, 1);
    }

    // sox reads the same: format, length and where the impulse lies.
    const SoxView soxImpulse = soxRead(paths[1]);
    EXPECT_EQ(soxImpulse.rate, 44100);
    EXPECT_EQ(soxImpulse.channels, 2);
    EXPECT_EQ(soxImpulse.samples, rangeFrames);
    ASSERT_EQ(soxImpulse.left.size(), std::size_t(rangeFrames));
    // The dither is at most 1 LSB high, so the largest left sample is the impulse, at frame 500.
    EXPECT_EQ(std::max_element(soxImpulse.left.begin(), soxImpulse.left.end()) - soxImpulse.left.begin(),
              impulseAfterStart - 100);
    EXPECT_EQ(soxRead(paths[0]).samples, rangeFrames);
}

// The name generator puts the format's number into the test name. The fixture derives its folder
// from that name, so the formats do not overwrite each other's files.
INSTANTIATE_TEST_SUITE_P(Formats, OfflineRender,
                         ::testing::Values(FormatCase{sampleFormatInt16, SF_FORMAT_PCM_16, 16},
                                           FormatCase{sampleFormatInt24, SF_FORMAT_PCM_24, 24},
                                           FormatCase{sampleFormatFloat32, SF_FORMAT_FLOAT, 0}),
                         [](const auto& info) { return std::to_string(info.param.format); });

TEST(OfflineRenderRun, UnditheredIntegerOutputIsTheRoundedSignal)
{
    RenderFixture f;
    Range range(f.engine, *f.root, 256);
    const auto paths = f.render(range, sampleFormatInt16, false, {0, 0});
    const WavContent sine = readWav(paths[0]);
    ASSERT_EQ(sine.info.frames, rangeFrames);
    // Multiplying by 32768 is exact in float, so lrint does the one rounding. The sine peaks at
    // 0.5, about 16384, and cannot clip.
    for (std::int64_t k = 0; k < rangeFrames; ++k)
        ASSERT_EQ(sine.ints[2 * k] >> 16, std::lrint(sineAt(range.startFrame + k) * 32768.0f)) << k;
}

TEST(OfflineRenderRun, DeviceHearsSilenceAndTheSemaphoresAreWokenWhileRendering)
{
    // Declared before the fixture because the engine is given their addresses and is destroyed
    // first.
    base::core::Semaphore midiA, midiB, media;
    RenderFixture f;
    f.engine.setWakeSemaphores(&midiA, &midiB, &media);
    f.engine.startDevice();
    Range range(f.engine, *f.root, 256);
    std::int64_t processedBefore = -1, processedAfter = -1;
    std::int32_t countdownBefore = 0;
    // Runs inside the render, between the pre-roll and the range's first slice, so the device call
    // comes while the engine is rendering. No slice runs in between, which makes the two processed
    // counts comparable.
    range.onBegin = [&] {
        EXPECT_EQ(f.engine.state(), Engine::renderingOffline);
        processedBefore = f.root->processed.load();
        countdownBefore = f.engine.meterCountdown();
        f.engine.process(256); // the device thread's call during the render
        processedAfter = f.root->processed.load();
    };
    f.render(range, sampleFormatFloat32, false);

    EXPECT_EQ(processedAfter, processedBefore); // the graph did not run for the device
    // The one device call writes all five channels: the pairs start at 0 and 2, the single channel
    // at 4.
    ASSERT_EQ(f.device->writes.size(), 3u);     // pairs 0-1, 2-3 and the lone channel 4
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.device->writes[i].buffer, silentStereoOutport().buffer());
        EXPECT_EQ(f.device->writes[i].first, 2 * i);
        EXPECT_EQ(f.device->writes[i].frames, 256);
    }
    EXPECT_EQ(f.device->writes[2].count, 1);
    EXPECT_TRUE(midiA.tryAcquire(0));
    EXPECT_TRUE(midiB.tryAcquire(0));
    EXPECT_TRUE(media.tryAcquire(0));
    // Offline slices keep the meter countdown running, without meter updates.
    EXPECT_NE(f.engine.meterCountdown(), countdownBefore);
    EXPECT_EQ(f.meterUpdates, 0);
}

TEST(OfflineRenderRun, LargeDeviceBlocksRenderInSlicesOf1024Frames)
{
    RenderFixture f(2048);
    Range range(f.engine, *f.root, 1024);
    const auto paths = f.render(range, sampleFormatFloat32, false);
    // The last slice belongs to the tail, which runs whole slices; the device's 2048 frames are
    // cut to 1024.
    EXPECT_EQ(f.lastFrames, 1024);
    // 98 * 1024 = 100352. The pre-roll is made of whole slices, so it differs a little from the
    // 100096 frames that slices of 256 give.
    EXPECT_EQ(range.startFrame, 98 * 1024);
    EXPECT_EQ(readWav(paths[0]).info.frames, rangeFrames);
    EXPECT_EQ(readWav(paths[1]).info.frames, rangeFrames);
}

TEST(OfflineRenderRun, CancelledAtOnceWritesNothingButRunsTheTailAndClosesTheFiles)
{
    RenderFixture f;
    Range range(f.engine, *f.root, 256);
    range.cancel = true;
    const auto paths = f.render(range, sampleFormatInt24, true);
    // One slice still runs between the pre-roll and the tail, though framesToRender answers -1
    // from the first call on; none of its frames reach the files.
    EXPECT_EQ(f.root->processed.load(), 391 + 1 + 391);
    for (const auto& path : paths) {
        const WavContent w = readWav(path);
        // The files must still open as valid stereo WAV files without samples, so their headers
        // have to be completed on a cancelled render too.
        EXPECT_EQ(w.info.frames, 0);
        EXPECT_EQ(w.info.channels, 2);
    }
}

// A latency below 0 or past a minute at the engine's rate fails the render before anything runs:
// no slice, no file, and the engine's state as it was; the bounds themselves render.
TEST(OfflineRenderRun, LatenciesOutsideTheirBoundsFailBeforeAnythingRuns)
{
    // 60 * 44100 = 2646000 frames.
    const std::int32_t bound = Engine::maxOutputLatencySeconds * std::int32_t(rate);
    struct Case
    {
        std::int32_t latency;
        bool renders;
    };
    // -1 and bound + 1 lie just outside; the two extremes of the type would show a check whose
    // arithmetic overflows.
    for (const Case c :
         {Case{-1, false}, Case{std::numeric_limits<std::int32_t>::min(), false}, Case{bound + 1, false},
          Case{std::numeric_limits<std::int32_t>::max(), false}, Case{0, true}}) {
        SCOPED_TRACE(c.latency);
        RenderFixture f;
        // The folder is the same for each case and each run, and the case that renders leaves
        // files in it; without this the checks for absence could find those.
        for (const char* name : {"/sine.wav", "/impulse.wav"}) // an earlier run's
            std::filesystem::remove(f.folder + name);
        EXPECT_EQ(f.engine.maxOutputLatencyFrames(), bound);
        Range range(f.engine, *f.root, 256);
        if (c.renders) {
            f.render(range, sampleFormatFloat32, false, {0, c.latency});
            continue;
        }
        try {
            f.render(range, sampleFormatFloat32, false, {0, c.latency});
            ADD_FAILURE() << "rendered";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(),
                      "Render failed: the output latency " + std::to_string(c.latency) + " of " + f.folder +
                          "/impulse.wav lies outside 0 to " + std::to_string(bound) + " frames");
        }
        EXPECT_EQ(f.root->processed.load(), 0);
        // The sine's own latency of 0 is valid, yet its file must not exist either: one bad
        // latency fails the whole render.
        EXPECT_FALSE(std::filesystem::exists(f.folder + "/sine.wav"));
        EXPECT_FALSE(std::filesystem::exists(f.folder + "/impulse.wav"));
        EXPECT_EQ(f.engine.state(), Engine::idle);
    }
}

// After a task the engine runs one more offline slice of the device block (at most 1024 frames),
// in the offline state, and is left stopped (idle again when it was idle).
TEST(OfflineRenderRun, TheFinalSliceRunsOneDeviceBlockOffline)
{
    for (const std::int32_t block : {256, 4096}) {
        RenderFixture f(block);
        // Starts as a state the slice must not see, so a body that did not run fails the check
        // below.
        Engine::State seen = Engine::idle;
        // Replaces the fixture's body: the graph does not run here, and the slice just records its
        // length and the engine's state.
        f.root->body = [&](const BlockContext& context) {
            f.lastFrames = context.frames;
            seen = f.engine.state();
        };
        f.engine.runFinalOfflineSlice();
        EXPECT_EQ(f.root->processed.load(), 1);
        EXPECT_EQ(f.lastFrames, std::min(block, 1024));
        EXPECT_EQ(seen, Engine::renderingOffline);
        EXPECT_EQ(f.engine.state(), Engine::idle);
    }
}

// While a render queue runs on the model thread the worker pool runs at the normal priority level;
// afterwards it returns to the level the engine's start gave it.
TEST(OfflineRenderRun, TheWorkersRunAtNormalPriorityDuringARenderQueue)
{
    RenderFixture f;
    // Gives the workers their level; the reference below then watches the same pool through all
    // three steps.
    f.engine.start();
    const base::core::ThreadPool& workers = f.engine.services().workerPool().threads();
    EXPECT_EQ(workers.priorityLevel(), 0);
    f.engine.lowerWorkersForRenderQueue();
    EXPECT_EQ(workers.priorityLevel(), 3);
    f.engine.restoreWorkersAfterRenderQueue();
    EXPECT_EQ(workers.priorityLevel(), 0);
}

TEST(OfflineRenderRun, UnwritableTargetFailsTheRenderAndLeavesNoFileBehind)
{
    RenderFixture f;
    Range range(f.engine, *f.root, 256);
    const std::string good = f.folder + "/good.wav";
    // Nobody creates this folder, so opening the file fails. It comes second, so that the good
    // file ahead of it is one the failed render must not leave behind.
    const std::string bad = f.folder + "/missing-folder/bad.wav";
    const std::vector<base::core::String> names = {base::core::String::fromUtf8(good.c_str()),
                                                   base::core::String::fromUtf8(bad.c_str())};
    const std::vector<const Outport*> outports = {&f.graph.sine, &f.graph.impulse};
    const std::vector<std::int32_t> latencies = {0, 0};
    try {
        f.engine.renderOffline(names, outports, latencies, range, sampleFormatInt16, true);
        ADD_FAILURE() << "the render succeeded";
    } catch (const base::core::IOException& e) {
        const std::string message = e.getMessage().toUtf8();
        EXPECT_EQ(message.rfind("Render failed: ", 0), 0u) << message;
        EXPECT_NE(message.find(bad), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(good));
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_EQ(f.engine.state(), Engine::idle);
}

// A disk that fills up during the render (a file-size limit here): the render fails with the
// write's reason and removes what it wrote.
TEST(OfflineRenderRun, AFullDiskFailsTheRenderAndLeavesNoFileBehind)
{
    RenderFixture f;
    Range range(f.engine, *f.root, 256);
    const std::string path = f.folder + "/full.wav";
    const std::vector<base::core::String> names = {base::core::String::fromUtf8(path.c_str())};
    const std::vector<const Outport*> outports = {&f.graph.sine};
    const std::vector<std::int32_t> latencies = {0};
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG instead, so this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // The file needs 10000 frames * 4 bytes = 40000 bytes and its header, so 10000 bytes are
    // reached midway. Just the soft limit changes, which an unprivileged process may raise again.
    limit.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Stays as it is if nothing is thrown, and then fails the comparison below with a readable
    // text.
    std::string message = "the render succeeded";
    try {
        f.engine.renderOffline(names, outports, latencies, range, sampleFormatInt16, false);
    } catch (const base::core::IOException& e) {
        message = e.getMessage().toUtf8();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back after the limit, so that the default action cannot strike while the low limit still
    // holds. Both apply to the whole process, later tests included.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Render failed: Could not write \"" + path + "\": File too large");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(f.engine.state(), Engine::idle);
}

TEST(TpdfDither, TriangularNoiseOfOneLsbFromAFixedStart)
{
    // apply() adds noise to what the buffer holds, so a buffer of zeros shows the noise by itself.
    std::vector<float> samples(maxDitherSamples, 0.0f);
    TpdfDither dither;
    dither.apply(samples.data(), sampleFormatInt16, maxDitherSamples);
    const std::vector<float> first = samples;

    double sum = 0, squares = 0, peak = 0, inner = 0;
    const double lsb = 0x1p-15;
    std::int64_t n = 0;
    // Round 0 measures the block made above; the other 49 continue the same sequence, each into a
    // cleared buffer.
    for (int round = 0; round < 50; ++round) {
        if (round > 0) {
            std::fill(samples.begin(), samples.end(), 0.0f);
            dither.apply(samples.data(), sampleFormatInt16, maxDitherSamples);
        }
        for (float v : samples) {
            sum += v;
            squares += double(v) * v;
            peak = std::max(peak, std::abs(double(v)));
            // Counts values inside half an LSB. The triangle holds 3/4 of its area there, the
            // counterpart of the 1/4 that rounds to nonzero in the rendered silence.
            inner += std::abs(v) < lsb / 2;
            ++n;
        }
    }
    EXPECT_NEAR(sum / n / lsb, 0.0, 0.01);
    // Triangular noise on (-1, 1) is the sum of two uniform values of variance 1/12 each, hence
    // 1/6.
    EXPECT_NEAR(squares / n / (lsb * lsb), 1.0 / 6.0, 0.01);
    EXPECT_LE(peak, lsb);
    EXPECT_NEAR(inner / n, 0.75, 0.01);

    // The same sequence again from the start; the run goes on from call to call; another seed
    // gives other noise.
    dither.reset();
    std::fill(samples.begin(), samples.end(), 0.0f);
    dither.apply(samples.data(), sampleFormatInt16, maxDitherSamples);
    EXPECT_EQ(samples, first);
    dither.apply(samples.data(), sampleFormatInt16, maxDitherSamples);
    EXPECT_NE(samples, first);
    std::fill(samples.begin(), samples.end(), 0.0f);
    TpdfDither(TpdfDither::defaultSeed + 1).apply(samples.data(), sampleFormatInt16, maxDitherSamples);
    EXPECT_NE(samples, first);

    struct Amplitude
    {
        std::int32_t format;
        float lsb;
    };
    // The amplitudes are one step of signed 8, 16, 24 and 32-bit samples on a scale of 1.0: 2^-7,
    // 2^-15, 2^-23 and 2^-31. Formats 4 and 9 get no dither.
    for (const Amplitude a :
         {Amplitude{0, 0x1p-7f}, {1, 0x1p-15f}, {2, 0x1p-23f}, {3, 0x1p-31f}, {4, 0}, {9, 0}}) {
        EXPECT_EQ(ditherAmplitude(a.format), a.lsb) << a.format;
        // Floats near 0.25 are at least 2^-26 apart, so noise of 2^-31 vanishes in the addition
        // and the bound still holds. The larger steps can be represented there, so rounding cannot
        // carry a value past its bound.
        std::vector<float> values(64, 0.25f);
        dither.apply(values.data(), a.format, 64);
        for (float v : values)
            EXPECT_LE(std::abs(v - 0.25f), a.lsb) << a.format;
        if (a.lsb == 0) {
            EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == 0.25f; }));
        }
    }
}

} // namespace
} // namespace engine
