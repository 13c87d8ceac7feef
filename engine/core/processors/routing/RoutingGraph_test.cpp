/*
 * Runs a small graph of routing processors for a thousand slices and checks that none of them
 * allocates while processing. Sources, connections and attachments are set up first; then the
 * allocation trap is armed and the processors are run in dependency order, slice after slice.
 * Attribute and selector changes are spread over the loop so that settled slices and changing ones
 * both occur. A running sum of the output shows that the graph carried signal at all.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/processors/routing/BoolAttributeProcessor.h"
#include "engine/core/processors/routing/BoolExpressionProcessor.h"
#include "engine/core/processors/routing/MixerModuleProcessor.h"
#include "engine/core/processors/routing/MuteProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

using namespace testsupport;

// A mixer channel as the mixer nodes wire it: two attributes (mute, solo-off) through "!b&a" into a
// mute, a fading switcher between the dry and the muted signal, and the gain stage. Every few
// slices an attribute or the selector changes, so fades, pass-through and computed slices mix.
TEST(RoutingGraph, AThousandSlicesAllocateNothing)
{
    // 77 is a multiple of neither 4 nor 8, so loops that work on groups of frames also meet a
    // remainder.
    for (const std::int32_t frames : {32, 77, 256}) {
        const ProcessorCreationRecord stereo = recordOf({PortKind::audioStereo}, {PortKind::audioStereo});
        ProcessorCreationRecord logic =
            recordOf({PortKind::boolParameter, PortKind::boolParameter}, {PortKind::boolParameter});
        BoolAttributeProcessor soundOn, muted;
        BoolExpressionProcessor expression(logic);
        ASSERT_TRUE(expression.setExpression("!b&a"));
        MuteProcessor mute(stereo);
        FadingAudioSwitcherProcessor switcher(stereo);
        MixerModuleProcessor mixer(recordOf(
            {PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter},
            {PortKind::audioStereo}));
        AudioSource signal(1024, 2), volume(1024, 1), pan(1024, 1);
        signal.fill([](std::int32_t i, std::int32_t c) { return std::sin(0.01f * i + c); });
        volume.constant({0.8f});
        pan.fill([](std::int32_t i, std::int32_t) { return 0.001f * i - 0.3f; });
        BoolSource selector(PortKind::boolParameter);
        IntSource mode(PortKind::intParameter);
        // Set once and left alone in the loop, so the same carried event is read in each slice.
        mode.events({{carriedEventTime, 2}});

        expression.connectInport(0, soundOn.getOutport(0));
        expression.connectInport(1, muted.getOutport(0));
        mute.connectInport(0, &signal.port);
        mute.connectInport(1, expression.getOutport(0));
        switcher.connectInport(0, &signal.port);
        switcher.connectInport(1, mute.getOutport(0));
        switcher.connectInport(2, &selector.port);
        mixer.connectInport(0, switcher.getOutport(0));
        mixer.connectInport(1, &volume.port);
        mixer.connectInport(2, &pan.port);
        mixer.connectInport(3, &mode.port);
        // Producers come before their consumers, since each processor reads what the ones before
        // it wrote in the same slice.
        Processable* order[] = {&soundOn, &muted, &expression, &mute, &switcher, &mixer};
        for (Processable* p : order)
            p->attach(nullptr);
        soundOn.setValue(true);

        AudioSource fader(1024, 1);
        fader.fill([](std::int32_t i, std::int32_t) { return std::sin(0.002f * i); });
        BlockContext context = contextOf(frames);
        context.crossfadeBuffer = fader.port.buffer();
        double sum = 0;
        // Armed only after the graph and its sources exist, because their buffers are allocated
        // during setup.
        testsupport::AllocationTrap trap;
        for (std::int32_t slice = 0; slice < 1000; ++slice) {
            // Changes fall on slices 10, 50, 90, 130 and so on, with true at 10 and 90 and false
            // at 50 and 130.
            if (slice % 40 == 10)
                muted.setValue(slice % 80 == 10);
            // The carried value has to be in place before a change is pushed behind it. The
            // changes come at slices 50 (true), 150 (false), 250 (true), each in the middle of the
            // slice, which is frame 38 for 77 frames.
            selector.carry();
            if (slice % 100 == 50)
                selector.port.writable<BoolEvent>().push({atFrame(frames / 2), slice % 200 == 50});
            // The function is fetched anew for each slice because a processor can change it; an
            // attribute with nothing left to send, for instance, switches its own off.
            for (Processable* p : order)
                p->processFunction()(context);
            // The last frame of the second channel is enough to show that the run was not silent
            // throughout.
            sum += std::abs(sampleOf(outputOf(mixer), frames - 1, 1));
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_GT(sum, 0) << frames;
    }
}

} // namespace
} // namespace engine
