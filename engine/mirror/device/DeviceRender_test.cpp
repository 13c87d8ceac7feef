// A device rendered offline into WAV files by the engine's render path, read back by libsndfile:
// enabled, the file holds the processed audio; disabled, the input delayed by the contents' delay.
#include "engine/core/port/Event.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/TpdfDither.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/testsupport/ModuleFixture.h"
#include "engine/mirror/testsupport/TestDocument.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kvl::mirror::device_render_test {

constexpr double renderRate = 44100;
constexpr std::int32_t renderSlice = 32; // the test module's block
constexpr std::int64_t renderFrames = 4096;
// Not a multiple of the 32-frame slice: 100 frames are three slices and four frames, so the
// delayed signal crosses slice borders.
constexpr std::int32_t contentsDelay = 100;

// The input depends on the absolute frame alone, so the test can compute the expected sample for
// any position, including one that lies before the render's start.
float inputAt(std::int64_t frame)
{
    return float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(frame) / renderRate));
}

// The `enabled` atom, held at one value.
class HeldSwitch final : public ComponentNode
{
public:
    // The value is written once with the carried time and no change event follows, so the device
    // keeps one state for the whole render.
    explicit HeldSwitch(bool on) : ComponentNode(nullptr) { source.events({{engine::carriedEventTime, on}}); }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    engine::testsupport::BoolSource source{engine::PortKind::boolParameter};
};

// A device whose contents output a constant 0.75, fed by a 1 kHz sine.
struct RenderedDevice
{
    explicit RenderedDevice(bool on)
        : enabled(on), contents(0, -120.0, 1.0), device(nullptr, module_test::TestModule::format, true, false)
    {
        contents.addOutputChain(engine::PortKind::audioStereo);
        contents.level(0, 0.75f);
        contents.node.wakeUp();
        device.syncFromParts(&enabled, nullptr, &contents.node, contentsDelay, true);
    }
    // The device comes last, so it goes before the switch and contents it points to.
    HeldSwitch enabled;
    module_test::TestModule contents;
    NativeDeviceNode device;
};

// Hands out the render in slices: 4096 frames make 128 requests of 32, after which
// framesToRender() returns 0. The std::min would shorten the last slice if the length were no
// multiple of the slice.
struct FixedRange final : engine::RenderRange
{
    explicit FixedRange(engine::Engine& engine) : engine(engine) {}
    std::int32_t framesToRender() override
    {
        const auto frames = std::int32_t(std::min<std::int64_t>(renderSlice, remaining));
        remaining -= frames;
        return frames;
    }
    // The engine's frame counter at the start ties file positions to input positions; -1 remains
    // when begin() was not called.
    void begin() override { startFrame = engine.blockContext().sampleCounter; }
    void end() override {}

    engine::Engine& engine;
    std::int64_t remaining = renderFrames;
    std::int64_t startFrame = -1;
};

// Returns the interleaved samples, frames × channels of them, and fills `info`. A file that cannot
// be opened records a failure and gives an empty vector.
std::vector<float> readFloats(const std::string& path, SF_INFO& info)
{
    std::vector<float> samples;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one. The explicit check below does the early return.
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file)
        return samples;
    samples.resize(std::size_t(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

TEST(DeviceRender, EnabledGivesTheProcessedAndDisabledTheDelayedInput)
{
    engine::testsupport::TestDocument document;
    KavelEngine engine(document, nullptr);
    engine.setDevice(std::make_unique<engine::testsupport::ManualDevice>(renderRate, renderSlice, 2));
    engine.attachAudioDevice();
    engine.setRoot(document.getOrCreateEngineNode());
    engine::testsupport::RecordingRoot* root = document.root();
    root->keepSlices = false;

    engine::testsupport::AudioSource input(renderSlice, 2);
    RenderedDevice on(true);
    RenderedDevice off(false);
    for (RenderedDevice* d : {&on, &off}) {
        d->device.connectInport(0, &input.port);
        d->device.setInputActive(0, true);
    }
    // Runs for each block of the root. The input is filled before either device reads it, and both
    // devices get the same block, so the two files can be compared with one formula.
    root->body = [&](const engine::BlockContext& context) {
        input.fill([&](std::int32_t f, std::int32_t) { return inputAt(context.sampleCounter + f); });
        for (RenderedDevice* d : {&on, &off}) {
            const engine::ProcessFunction function = d->device.processFunction();
            if (!function.isNone())
                function(context);
        }
    };

    const std::string folder = ::testing::TempDir() + "device-render";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> paths = {folder + "/enabled.wav", folder + "/disabled.wav"};
    const std::vector<base::core::String> names = {base::core::String::fromUtf8(paths[0].c_str()),
                                                   base::core::String::fromUtf8(paths[1].c_str())};
    // Same order as the file names: the first outport goes to enabled.wav, the second to
    // disabled.wav.
    const std::vector<const engine::Outport*> outports = {on.device.getOutport(0), off.device.getOutport(0)};
    FixedRange range(engine);
    const std::vector<std::int32_t> latencies = {0, 0};
    engine.renderOffline(names, outports, latencies, range, engine::sampleFormatFloat32, false);
    ASSERT_GE(range.startFrame, 0);

    SF_INFO enabledInfo{};
    SF_INFO disabledInfo{};
    const std::vector<float> enabled = readFloats(paths[0], enabledInfo);
    const std::vector<float> disabled = readFloats(paths[1], disabledInfo);
    for (const SF_INFO* info : {&enabledInfo, &disabledInfo}) {
        EXPECT_EQ(info->frames, renderFrames);
        EXPECT_EQ(info->samplerate, 44100);
        EXPECT_EQ(info->channels, 2);
        EXPECT_EQ(info->format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    }
    // Stops here on a wrong size, because the loop below indexes both vectors up to 2 ×
    // renderFrames.
    ASSERT_EQ(enabled.size(), std::size_t(2 * renderFrames));
    ASSERT_EQ(disabled.size(), std::size_t(2 * renderFrames));
    for (std::int64_t k = 0; k < renderFrames; ++k) {
        ASSERT_EQ(enabled[std::size_t(2 * k)], 0.75f) << k;
        ASSERT_EQ(enabled[std::size_t(2 * k + 1)], 0.75f) << k;
        // File frame k was rendered at engine frame startFrame + k, so the disabled device must
        // show the sine of 100 frames earlier: k = 300 expects the input of startFrame + 200. Both
        // channels carry the same value.
        const float expected = inputAt(range.startFrame + k - contentsDelay);
        ASSERT_EQ(disabled[std::size_t(2 * k)], expected) << k;
        ASSERT_EQ(disabled[std::size_t(2 * k + 1)], expected) << k;
    }
}

} // namespace kvl::mirror::device_render_test
