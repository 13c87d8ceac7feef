/*
 * Checks the processors that select or silence audio, sample by sample, and the boolean attribute
 * that can drive them. Inputs are filled with values that reveal their source, events are placed
 * on chosen frames, and one slice is run at a time. Two kinds of slice are told apart: computed
 * ones, whose samples are read from the processor's own buffer, and settled ones, where the
 * outport resolves directly to an input or a silent port. Fade position, gain and enabled state
 * persist between slices, so the order of the slices within a test matters.
 */
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/processors/routing/BoolAttributeProcessor.h"
#include "engine/core/processors/routing/MuteProcessor.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace testsupport;

// Two inputs told apart by sign: inport 0 carries +(frame + 1), inport 1 -(frame + 1), per channel
// offset by 1000 × channel.
struct TwoInputs
{
    explicit TwoInputs(std::int32_t channels = 2)
        : in0(1024, channels), in1(1024, channels), selector(PortKind::boolParameter)
    {
        // Frame 0 holds 1 and 1001 here and -1 and -1001 in the other input. No sample is zero, so
        // silence cannot pass for either input.
        in0.fill([](std::int32_t i, std::int32_t c) { return float(i + 1 + 1000 * c); });
        in1.fill([](std::int32_t i, std::int32_t c) { return -float(i + 1 + 1000 * c); });
    }
    // The processor receives the addresses of this object's ports, so the object must stay in
    // place while slices run.
    void connect(Processor& p)
    {
        p.connectInport(0, &in0.port);
        p.connectInport(1, &in1.port);
        p.connectInport(2, &selector.port);
    }

    AudioSource in0, in1;
    BoolSource selector;
};

TEST(AudioSwitcher, FollowsSelectorFrameByFrameThenPassesThrough)
{
    AudioSwitcherProcessor switcher(recordOf({}, {PortKind::audioStereo}));
    TwoInputs inputs;
    inputs.connect(switcher);
    inputs.selector.events({{atFrame(0), true}, {atFrame(64), false}});
    switcher.getProcessFunction()(contextOf(128));
    const AudioBuffer& out = outputOf(switcher);
    // The equality is exact, so the switch is a hard cut: channel 0 goes from -64 at frame 63 to
    // 65 at frame 64.
    for (std::int32_t i = 0; i < 128; ++i) {
        const AudioSource& from = i < 64 ? inputs.in1 : inputs.in0;
        ASSERT_EQ(sampleOf(out, i, 0), from.at(i, 0)) << i;
        ASSERT_EQ(sampleOf(out, i, 1), from.at(i, 1)) << i;
    }
    // Only the carried value is left, so nothing changes within the slice and the outport can
    // point at the input instead of holding a copy.
    inputs.selector.carry();
    switcher.getProcessFunction()(contextOf(128));
    EXPECT_EQ(Outport::resolve(switcher.getOutport(0)), &inputs.in0.port);
}

TEST(FadingAudioSwitcher, FadesInTenMillisecondsThenPassesTheSecondInputThrough)
{
    FadingAudioSwitcherProcessor switcher(recordOf({}, {PortKind::audioStereo}));
    TwoInputs inputs;
    inputs.connect(switcher);
    const ProcessFunction process = switcher.getProcessFunction();
    // The first computed change jumps.
    inputs.selector.events({{atFrame(0), false}});
    process(contextOf(512));
    EXPECT_EQ(switcher.position(), 0.0f);
    EXPECT_FALSE(switcher.isSecondInputAudible() && switcher.increment() != 0);

    // The carried false keeps the starting state explicit, and the true at frame 0 starts the
    // fade.
    inputs.selector.events({{carriedEventTime, false}, {atFrame(0), true}});
    // Asked before the slice runs: with the change waiting at the selector, inport 1 counts as
    // audible although the position is still 0.
    EXPECT_TRUE(switcher.isSecondInputAudible());
    process(contextOf(512));
    const AudioBuffer& out = outputOf(switcher);
    // Ten milliseconds at 44100 Hz are 441 frames. The first step already applies at frame 0, so
    // frame i has the weight (i + 1) / 441: frame 0 mixes 1 and -1 to about 0.995.
    const float step = 1.0f / 441;
    EXPECT_NEAR(sampleOf(out, 0, 0), inputs.in0.at(0, 0) * (1 - step) + inputs.in1.at(0, 0) * step, 1e-4);
    // The weight here is 301 / 441, about 0.68, so inputs of 301 and -301 mix to about -110,
    // between zero and inport 1.
    EXPECT_LT(sampleOf(out, 300, 0), 0.0f); // past the middle of the fade
    EXPECT_GT(sampleOf(out, 300, 0), inputs.in1.at(300, 0));
    // The weight reaches 1 at this frame, but summed float steps may miss it slightly, hence the
    // tolerance. From frame 441 on the match is exact.
    EXPECT_NEAR(sampleOf(out, 440, 0), inputs.in1.at(440, 0), 0.01);
    EXPECT_EQ(sampleOf(out, 441, 1), inputs.in1.at(441, 1));
    EXPECT_EQ(switcher.position(), 1.0f);
    EXPECT_EQ(switcher.increment(), 0.0f);

    inputs.selector.carry();
    process(contextOf(512));
    EXPECT_EQ(Outport::resolve(switcher.getOutport(0)), &inputs.in1.port);
    EXPECT_TRUE(switcher.isSecondInputAudible());
}

TEST(FadingAudioSwitcher, DeactivationMakesTheNextChangeJump)
{
    // The run without deactivation is the control: it shows that the same change would otherwise
    // fade.
    for (const bool deactivate : {false, true}) {
        FadingAudioSwitcherProcessor switcher(recordOf({}, {PortKind::audioStereo}));
        TwoInputs inputs;
        inputs.connect(switcher);
        // The first change jumps, so the position is 1 after only 64 frames, far fewer than the
        // 441 of a fade.
        inputs.selector.events({{atFrame(0), true}});
        switcher.getProcessFunction()(contextOf(64));
        ASSERT_EQ(switcher.position(), 1.0f);
        if (deactivate)
            switcher.deactivate();
        inputs.selector.events({{atFrame(0), false}});
        switcher.getProcessFunction()(contextOf(64));
        const AudioBuffer& out = outputOf(switcher);
        if (deactivate)
            EXPECT_EQ(sampleOf(out, 0, 0), inputs.in0.at(0, 0));
        else
            EXPECT_LT(sampleOf(out, 0, 0), 0.0f); // still mostly inport 1
        // A fade begun at frame 0 is still running after 64 frames and leaves a nonzero increment;
        // a jump leaves zero.
        EXPECT_EQ(switcher.increment() == 0, deactivate);
    }
}

// Every channel of a frame is written, whatever the count.
TEST(FadingAudioSwitcher, WritesEveryChannelOfOtherChannelCounts)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioQuad}) {
        const std::int32_t channels = audioChannels(kind);
        FadingAudioSwitcherProcessor switcher(recordOf({}, {kind}));
        TwoInputs inputs(channels);
        inputs.connect(switcher);
        // As a first change this jumps, so each sample can be compared exactly from frame 0 on.
        inputs.selector.events({{atFrame(0), true}});
        switcher.getProcessFunction()(contextOf(32));
        const AudioBuffer& out = outputOf(switcher);
        ASSERT_EQ(out.stride, channels);
        for (std::int32_t i = 0; i < 32; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
                ASSERT_EQ(sampleOf(out, i, c), inputs.in1.at(i, c)) << channels << " " << i << " " << c;
    }
}

struct MuteFixture
{
    explicit MuteFixture(PortKind kind = PortKind::audioStereo)
        : mute(recordOf({}, {kind})), in(2048, audioChannels(kind)), state(PortKind::boolParameter)
    {
        // Values run from 1 to 7 plus the channel number and are never zero, so a muted sample
        // differs from any input sample.
        in.fill([](std::int32_t i, std::int32_t c) { return float(1 + i % 7 + c); });
        mute.connectInport(0, &in.port);
        mute.connectInport(1, &state.port);
    }
    void run(std::int32_t frames) { mute.getProcessFunction()(contextOf(frames)); }

    MuteProcessor mute;
    AudioSource in;
    BoolSource state;
};

// Unlike the fading switcher, the mute does not jump on its first event: it starts at gain 0 and
// ramps up.
TEST(Mute, FadesInFromSilenceOverTwentyMilliseconds)
{
    MuteFixture f;
    f.state.events({{atFrame(0), false}});
    f.run(1024);
    const AudioBuffer& out = outputOf(f.mute);
    // Twenty milliseconds at 44100 Hz are 882 frames. Frame 440 has taken 441 steps, a gain of one
    // half, so its input of 8 on channel 1 comes out as 4.
    const float step = 1.0f / 882;
    EXPECT_NEAR(sampleOf(out, 0, 0), f.in.at(0, 0) * step, 1e-6);
    EXPECT_NEAR(sampleOf(out, 440, 1), f.in.at(440, 1) * 441 * step, 1e-3);
    EXPECT_EQ(sampleOf(out, 900, 1), f.in.at(900, 1));
    EXPECT_EQ(f.mute.gain(), 1.0f);
    // With the gain at 1 and no change in the slice, the outport resolves to the input itself.
    f.state.carry();
    f.run(1024);
    EXPECT_EQ(Outport::resolve(f.mute.getOutport(0)), &f.in.port);
}

TEST(Mute, TwoEventsOnOneFrameTakeEffectOnConsecutiveFrames)
{
    MuteFixture f;
    f.state.events({{atFrame(0), false}});
    f.run(1024);
    ASSERT_EQ(f.mute.gain(), 1.0f);
    // Frame 10 takes the true and loses one step of gain, so 4 becomes about 3.995; the false
    // waits until frame 11 and brings the gain back to 1. Applied together, the two would leave no
    // trace.
    f.state.events({{carriedEventTime, false}, {atFrame(10), true}, {atFrame(10), false}});
    f.run(64);
    const AudioBuffer& out = outputOf(f.mute);
    const float step = 1.0f / 882;
    EXPECT_EQ(sampleOf(out, 9, 0), f.in.at(9, 0));
    EXPECT_FLOAT_EQ(sampleOf(out, 10, 0), f.in.at(10, 0) * (1 - step)); // muting starts
    EXPECT_EQ(sampleOf(out, 11, 0), f.in.at(11, 0));                    // and is undone
    EXPECT_EQ(f.mute.gain(), 1.0f);
}

TEST(Mute, InvertedCarriedFalseLinksTheSilentOutportOfTheChannelCount)
{
    // The silent ports are compared by address. Four channels share the stereo one.
    const struct
    {
        PortKind kind;
        const AudioOutport* silent;
    } cases[] = {{PortKind::audioMono, &silentMonoOutport()},
                 {PortKind::audioStereo, &silentStereoOutport()},
                 {PortKind::audioQuad, &silentStereoOutport()}};
    for (const auto& c : cases) {
        MuteFixture f(c.kind);
        f.mute.applyAttribute(MuteProcessor::invertMessage, nullptr); // no arguments: ignored
        f.mute.setInvert(true);
        f.state.events({{carriedEventTime, false}});
        f.run(64);
        EXPECT_EQ(Outport::resolve(f.mute.getOutport(0)), c.silent) << int(c.kind);
        // The carried true means unmuted when inverted. It is not a change within the slice, so
        // the input is linked at once and no fade from silence is run.
        f.state.events({{carriedEventTime, true}});
        f.run(64);
        EXPECT_EQ(Outport::resolve(f.mute.getOutport(0)), &f.in.port) << int(c.kind);
    }
}

TEST(Mute, WritesEveryChannelOfFourChannels)
{
    MuteFixture f(PortKind::audioQuad);
    f.state.events({{atFrame(0), false}});
    // Long enough for the 882-frame fade to end before frame 1000, where the samples are compared.
    f.run(1024);
    const AudioBuffer& out = outputOf(f.mute);
    ASSERT_EQ(out.stride, 4);
    for (std::int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(sampleOf(out, 1000, c), f.in.at(1000, c)) << c;
}

// A parent that counts how often a child's process function changed.
class CountingParent : public Processable
{
public:
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    // The child is not looked at; the test attaches a single attribute, so the total is that
    // attribute's own count.
    void refreshProcessFunction(Processable*) override { ++refreshes; }
    std::int32_t refreshes = 0;
};

TEST(BoolAttribute, RunsOneSliceAfterEachChangeAndCarriesTheValue)
{
    BoolAttributeProcessor attribute;
    CountingParent parent;
    attribute.attach(&parent);
    // The outport holds its initial value before any slice has run, so a consumer can read it at
    // once.
    EXPECT_EQ(eventsOf<BoolEvent>(attribute.getOutport(0)).size(), 1u);
    attribute.processFunction()(contextOf(64)); // nothing changed: disables itself
    EXPECT_TRUE(attribute.isDisabled());
    EXPECT_TRUE(attribute.processFunction().isNone());
    EXPECT_EQ(parent.refreshes, 1);

    attribute.setValue(true);
    EXPECT_FALSE(attribute.isDisabled());
    EXPECT_FALSE(attribute.processFunction().isNone());
    EXPECT_EQ(parent.refreshes, 2);
    // This slice sends the old value as carried and the new one at time 0, which makes two events.
    attribute.processFunction()(contextOf(64));
    auto events = eventsOf<BoolEvent>(attribute.getOutport(0));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].time, 0);
    EXPECT_TRUE(events[1].value);

    // One more slice is needed after a change: it reduces the outport to the carried new value
    // before the attribute disables itself. Otherwise consumers would meet the change at time 0
    // again in later slices.
    attribute.processFunction()(contextOf(64));
    EXPECT_TRUE(attribute.isDisabled());
    events = eventsOf<BoolEvent>(attribute.getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, carriedEventTime);
    EXPECT_TRUE(events[0].value);
}

} // namespace
} // namespace engine
