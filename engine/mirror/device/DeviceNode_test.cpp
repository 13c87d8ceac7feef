/*
 * Drives a NativeDeviceNode one 32-frame slice at a time at 48 kHz and checks what comes out of
 * its audio port. Most tests build a DeviceRig, which wires a switch, a numbered input and a
 * contents module to the device, and call slice() with the switch position they want. The returned
 * left channel shows whether the contents, the delayed input or a mix of both was heard. The
 * contents' run count and sleep state show whether the device left them suspended. Other tests
 * cover port layout, routing sources, the activity word in shared memory and allocations.
 */
#include "engine/mirror/device/DeviceNode.h"

#include "base/core/SharedMemory.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/testsupport/ModuleFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kvl::mirror::module_test {

using engine::carriedEventTime;
using engine::testsupport::atFrame;
using engine::testsupport::BoolSource;

// The device's `enabled` atom as the device sees it: a boolean parameter outport the test writes.
class EnabledStandIn : public ComponentNode
{
public:
    EnabledStandIn() : ComponentNode(nullptr) {}
    const engine::Outport* getOutport(std::int32_t port) override
    {
        // One port only; another number gets null, as from a component that has no such port.
        return port == 0 ? &source.port : nullptr;
    }
    // The event sits at frame 0 of the slice, so it counts as a change there. hold() writes the
    // value with the carried time instead, for a slice in which nothing switches.
    void set(bool on) { source.events({{atFrame(0), on}}); }
    void hold(bool on) { source.events({{carriedEventTime, on}}); }
    BoolSource source{engine::PortKind::boolParameter};
};

// A device around a contents module whose output is a constant stereo level, fed by an input whose
// frames carry slice × 1000 + frame.
struct DeviceRig
{
    // The contents take a threshold of -120 dB and a timeout of 1 second, far longer than these
    // tests run after a silence, so sleep by silence does not disturb the run counts.
    explicit DeviceRig(std::int32_t delay = 0, bool audio = true, bool notes = false,
                       bool contentsRoutine = true)
        : contents(0, -120.0, 1.0), device(nullptr, TestModule::format, audio, notes)
    {
        contents.addOutputChain(engine::PortKind::audioStereo);
        // An empty list leaves the contents with nothing to run;
        // ContentsWithoutRoutineGiveSilenceWhenEnabled uses this.
        if (!contentsRoutine)
            contents.finish({});
        contents.level(0, 0.75f);
        contents.node.wakeUp();
        device.syncFromParts(&enabled, nullptr, &contents.node, delay, true);
        device.connectInport(0, &input.port);
        device.setInputActive(0, true);
    }

    // One slice; the output's left channel.
    std::array<float, 32> slice(bool on)
    {
        // Every input value names its slice and frame, so an output sample tells where it came
        // from: frame 5 of slice 3 is 3005. The counter goes up only after the fill, hence the
        // first slice is 0.
        input.fill([this](std::int32_t f, std::int32_t) { return float(slices * 1000 + f); });
        enabled.hold(on);
        // `last` starts as false, so a rig whose first call is slice(false) sees a held value and
        // no change event.
        if (on != last) {
            enabled.set(on);
            last = on;
        }
        ++slices;
        // Fetched anew for each slice, because the device's function may change or become none
        // between slices.
        const engine::ProcessFunction function = device.processFunction();
        if (!function.isNone())
            function(engine::testsupport::contextOf(32, 48000));
        const engine::AudioBuffer* out = engine::resolvedAudioBuffer(device.getOutport(0));
        std::array<float, 32> left{};
        // A missing buffer leaves the array at zero. The stride leads from one frame to the next,
        // so the index stays on the left channel.
        for (std::int32_t f = 0; out && f < 32; ++f)
            left[std::size_t(f)] = out->data()[f * out->stride];
        return left;
    }
    std::int32_t contentsRuns() { return contents.processor(0).runs; }

    // The device is declared after the nodes it points to and is therefore destroyed before them.
    EnabledStandIn enabled;
    engine::testsupport::AudioSource input{32, 2};
    TestModule contents;
    NativeDeviceNode device;
    std::int32_t slices = 0;
    bool last = false;
};

// The delay comes with the device or later in a message with its line and queue.
TEST(DeviceNode, EnabledOutputsTheContentsAndDisabledTheDelayedInput)
{
    struct Case
    {
        std::int32_t delay;
        bool byMessage;
    };
    for (const Case c : {Case{0, false}, Case{64, false}, Case{64, true}}) {
        const std::int32_t delay = c.delay;
        SCOPED_TRACE(testing::Message() << delay << (c.byMessage ? " by message" : ""));
        DeviceRig rig(delay);
        rig.device.applyAttribute(core::line::device::message::contentsDelay,
                                  nullptr);          // no arguments: ignored
        std::array<float, 32> out = rig.slice(true); // the first change jumps
        EXPECT_EQ(out[0], 0.75f);
        EXPECT_EQ(out[31], 0.75f);

        // A second rig that is never switched on. In the message case it starts with delay 0, so
        // the expected delay can only come from the message.
        DeviceRig off(c.byMessage ? 0 : delay);
        if (c.byMessage) {
            // The line and the queue for the new delay are made here and travel in the message;
            // the unique_ptr keeps the arguments alive during the call.
            std::unique_ptr<engine::Arguments> message(core::line::pack(
                delay, DeviceNode::contentsDelayLine(delay), DeviceNode::contentsDelayQueue(delay)));
            off.device.applyAttribute(core::line::device::message::contentsDelay, message.get());
        }
        EXPECT_EQ(off.device.contentsDelay(), delay);
        std::int32_t firstRuns = 0;
        for (int s = 0; s < 6; ++s) {
            out = off.slice(false);
            for (std::int32_t f = 0; f < 32; ++f) {
                // The input frame expected at this output frame. With a delay of 64, slices 0 and
                // 1 give negative positions and expect zeros; slice 3, frame 0 gives 96 - 64 = 32,
                // which is frame 0 of slice 1, so 1000.
                const std::int32_t at = s * 32 + f - delay;
                const float expected = at < 0 ? 0.0f : float((at / 32) * 1000 + at % 32);
                ASSERT_EQ(out[std::size_t(f)], expected) << s << " " << f;
            }
            if (s == 0)
                firstRuns = off.contentsRuns();
        }
        // The note switch asks for the contents once, in the slice its sources were connected.
        EXPECT_LE(firstRuns, 1);
        // After the first slice a disabled device must not run its contents again.
        EXPECT_EQ(off.contentsRuns(), firstRuns);
        EXPECT_FALSE(off.contents.node.isActive());
    }
}

TEST(DeviceNode, SwitchingOffFadesLinearlyOverTenMillisecondsThenSuspendsTheContents)
{
    DeviceRig rig;
    rig.slice(true);
    rig.slice(true);
    std::vector<float> faded;
    // The fade takes 480 frames, which is 15 slices; the sixteenth shows what follows it.
    for (int s = 0; s < 16; ++s) {
        const std::array<float, 32> out = rig.slice(false);
        faded.insert(faded.end(), out.begin(), out.end());
    }
    // p falls by 1/480 per frame at 48 kHz: out = 0.75 p + input (1 - p).
    for (std::int32_t k = 0; k < 480; ++k) {
        // Frame 0 of the fade has already moved one step, p = 479/480, and frame 479 reaches p =
        // 0.
        const double p = 1.0 - double(k + 1) / 480.0;
        // Slices 0 and 1 were played with the device on, so the fade starts in slice 2.
        const std::int32_t slice = 2 + k / 32;
        const double input = slice * 1000 + k % 32;
        // The tolerance grows with the input, whose values run into the thousands: at an input of
        // 2000 it is about 4.
        ASSERT_NEAR(faded[std::size_t(k)], 0.75 * p + input * (1 - p), 2e-3 * (input + 1)) << k;
    }
    EXPECT_EQ(faded[480], float(2 * 1000 + 15 * 1000 + 0)); // slice 17, frame 0
    const std::int32_t runs = rig.contentsRuns();
    // Two slices switched on and fifteen of fading all need the contents' output.
    EXPECT_GE(runs, 2 + 15);
    rig.slice(false);
    rig.slice(false);
    EXPECT_EQ(rig.contentsRuns(), runs);
    EXPECT_FALSE(rig.contents.node.isActive());
}

// Reads two columns, output and dry input, and solves the mix for the fade position of each frame.
// Dropping the first of 481 points leaves 479/480 down to 0. The dry values start at 2000, so the
// divisor stays away from zero. A wrong row count, a position error over 5e-5 or a last frame that
// differs from the input prints a line and exits with 1.
const char* const fadeScript = R"(
import sys
import numpy as np
rows = np.loadtxt(sys.argv[1])
out, dry = rows[:, 0], rows[:, 1]
p = np.linspace(1.0, 0.0, 481)[1:]
# The fade position the switch used, from out = 0.75 p + dry (1 - p).
used = (out - dry) / (0.75 - dry)
worst = np.max(np.abs(used - p))
if len(out) != 480 or worst > 5e-5 or out[-1] != dry[-1]:
    print('frames', len(out), 'worst position error', worst, 'last', out[-1], dry[-1]); sys.exit(1)
)";

// The 480 frames of the fade at 48 kHz against numpy's linear curve from 1 to 0.
TEST(DeviceNode, FadeMatchesNumpysLinearCurve)
{
    DeviceRig rig;
    rig.slice(true);
    rig.slice(true);
    std::ostringstream rows;
    // Nine significant digits are enough to carry a float through text unchanged.
    rows.precision(9);
    for (std::int32_t s = 0; s < 15; ++s) {
        // Read before slice() raises the counter, so that the dry column matches the input this
        // slice is fed.
        const std::int32_t slice = rig.slices;
        const std::array<float, 32> out = rig.slice(false);
        for (std::int32_t f = 0; f < 32; ++f)
            rows << out[std::size_t(f)] << ' ' << float(slice * 1000 + f) << '\n';
    }
    std::string output;
    EXPECT_TRUE(engine::testsupport::runPythonCheck(fadeScript, rows.str(), output)) << output;
}

// The device's two routing sources publish its outputs: audio with audio output, notes with note
// output; none where the device has none.
TEST(DeviceNode, OutputSourcesForwardToTheDevicesOutputs)
{
    for (const bool notes : {false, true}) {
        DeviceRig rig(0, true, notes);
        auto* audio = new SelectableAudioSourceNode(nullptr, 0);
        auto* noteSource = new SelectableNoteSourceNode(nullptr, 0);
        rig.device.setOutputSources(audio, noteSource); // the device owns them
        rig.device.syncFromParts(&rig.enabled, nullptr, &rig.contents.node, 0, true);
        EXPECT_EQ(audio->audioOutport(), rig.device.getOutport(0));
        EXPECT_NE(audio->audioOutport(), nullptr);
        // Without note output both sides are null and this passes too; the next line tells the two
        // cases apart.
        EXPECT_EQ(noteSource->noteOutport(), rig.device.getOutport(1));
        EXPECT_EQ(noteSource->noteOutport() != nullptr, notes);
        rig.slice(true);
        EXPECT_EQ(audio->audioBuffer()->data()[0], 0.75f);
    }
}

TEST(DeviceNode, PortsFollowTheOutputFlagsAndTheNoteDelay)
{
    struct Case
    {
        bool audio;
        bool notes;
        std::int32_t delay;
        bool audioPort;
        bool notePort;
    };
    // The third case has no note output but a delay of 32, and still gets the note port; the
    // fourth has it through the flag alone, without a delay.
    for (const Case c : {Case{false, false, 0, false, false}, Case{true, false, 0, true, false},
                         Case{false, false, 32, false, true}, Case{false, true, 0, false, true}}) {
        DeviceRig rig(c.delay, c.audio, c.notes);
        EXPECT_EQ(rig.device.getOutport(0) != nullptr, c.audioPort);
        EXPECT_EQ(rig.device.getOutport(1) != nullptr, c.notePort);
    }
}

TEST(DeviceNode, ContentsWithoutRoutineGiveSilenceWhenEnabled)
{
    // The output must be zeros, not the input: a pass-through would show frame 5 as 5.
    DeviceRig rig(0, true, false, false);
    const std::array<float, 32> out = rig.slice(true);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(DeviceNode, ClearedContentsPassTheInputThrough)
{
    DeviceRig rig;
    engine::Arguments arguments;
    // A null node reference in the message takes the contents away from the device.
    arguments.appendNodeRef(nullptr);
    rig.device.applyAttribute(core::line::device::message::contents, &arguments);
    EXPECT_EQ(rig.device.contents(), nullptr);
    const std::array<float, 32> out = rig.slice(true);
    // Slice 0 has the value f at frame f, and the device is switched on, so this is the undelayed
    // input.
    EXPECT_EQ(out[5], 5.0f);
}

// The chain's view of the device's input reaches the contents: a module asleep after its silent
// timeout wakes when notes come in, stays awake while they do, and sleeps again after them.
TEST(DeviceNode, InputActivityWakesSleepingContents)
{
    EnabledStandIn enabled;
    TestModule contents(0, -120.0, 0.001); // asleep after 48 silent frames
    contents.addOutputChain(engine::PortKind::audioStereo);
    contents.level(0, 0.0f);
    contents.node.wakeUp();
    NativeDeviceNode device(nullptr, TestModule::format, true, false);
    device.syncFromParts(&enabled, nullptr, &contents.node, 0, true);
    enabled.set(true);
    // The held value is written after each slice, so the first slice still sees the change made by
    // set(true).
    const auto run = [&](int slices) {
        for (int s = 0; s < slices; ++s) {
            const engine::ProcessFunction function = device.processFunction();
            if (!function.isNone())
                function(engine::testsupport::contextOf(32, 48000));
            enabled.hold(true);
        }
    };
    using State = GenericModuleNode::SleepState;
    // Four slices are enough: the first finds silence and loads 48 frames, the second leaves 16,
    // the third goes below zero and puts the module to sleep.
    run(4);
    ASSERT_EQ(contents.node.sleepState(), State::asleep);
    // Port 1 carries the note activity and port 0, used at the end, the audio activity. Both wake
    // the module at once, without a slice being run.
    device.setInputActive(1, true);
    EXPECT_EQ(contents.node.sleepState(), State::awake);
    run(4);
    EXPECT_EQ(contents.node.sleepState(), State::awake);
    device.setInputActive(1, false);
    run(4);
    EXPECT_EQ(contents.node.sleepState(), State::asleep);
    device.setInputActive(0, true);
    EXPECT_EQ(contents.node.sleepState(), State::awake);
}

TEST(DeviceNode, ActivityWordIsWrittenOnlyWithAnOffset)
{
    // The process id in the name keeps test processes running at the same time from sharing one
    // memory.
    const std::string name = "tenvol-meter-mem-test-device-" + std::to_string(getpid());
    constexpr std::uint64_t size = 4096;
    base::core::SmartPtr<base::core::SharedMemory> created(new base::core::SharedMemory(size));
    created->create(name.c_str(), size);
    engine::MeterMemory meters;
    meters.open(name.c_str(), size);
    auto* bytes = static_cast<std::uint8_t*>(created->getView());
    // A fill pattern other than zero makes a stray write visible, even a write of zero.
    std::memset(bytes, 0xee, size);
    const auto wordAt = [&](std::size_t offset) {
        std::uint32_t value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };

    // The pass without an offset has to come first: it expects the whole memory to hold the
    // pattern, which the pass with offset 64 changes.
    for (const std::int32_t offset : {-1, 64}) {
        DeviceRig rig;
        EngineSharedMemoryHelperNode helper(nullptr, offset);
        rig.device.setMeterMemory(&meters);
        rig.device.syncFromParts(&rig.enabled, &helper, &rig.contents.node, 0, true);
        rig.slice(true);
        if (offset < 0) {
            for (std::uint64_t i = 0; i < size; ++i)
                ASSERT_EQ(bytes[i], 0xee) << i;
        } else {
            EXPECT_EQ(wordAt(std::size_t(offset)), 1u);
        }
    }
}

TEST(DeviceNode, ThousandSlicesWithTogglesAndReconnectsAllocateNothing)
{
    DeviceRig rig(64);
    engine::testsupport::AudioSource other(32, 2);
    // Set up after the rig and the second source, so that their own allocations are not counted.
    engine::testsupport::AllocationTrap trap;
    for (int s = 0; s < 1000; ++s) {
        // The switch flips every 40 slices. That is 1280 frames, longer than the 480-frame fade,
        // so the contents are both suspended and resumed under the trap.
        rig.slice((s / 40) % 2 == 0);
        if (s % 50 == 0) {
            // The input alternates between two sources every 50 slices, and the contents are told
            // to reconnect, which they do when they next run.
            rig.device.connectInport(0, s % 100 == 0 ? &other.port : &rig.input.port);
            rig.contents.node.atomProcessorsChanged(nullptr);
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace kvl::mirror::module_test
