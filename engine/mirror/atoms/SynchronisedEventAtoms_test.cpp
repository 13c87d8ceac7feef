// The clock, the step sequencer and the arpeggiator on the song's grid of a real transport node,
// run slice by slice as the document root runs it, at even and odd slice lengths.
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/events/EventAtomProcessors.h"
#include "engine/core/processors/notes/ArpeggiatorTestRig.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/transport/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::Arguments;
using engine::BlockContext;
using engine::PortKind;
using testsupport::TransportRig;
using namespace engine::testsupport;

constexpr double rate = 48000;
constexpr double beatFrames = 24000; // 120 bpm

void start(TransportRig& rig, double beat)
{
    rig.send(kvl::core::line::transport::message::playbackStartTime, Arguments::withDouble(beat));
    rig.send(kvl::core::line::transport::message::readyToStart);
}

// Runs a processor in a slice and counts what it allocated.
struct Runner
{
    void operator()(engine::Processor& processor, const BlockContext& context)
    {
        const engine::ProcessFunction process = processor.getProcessFunction();
        AllocationTrap trap;
        process(context);
        allocations += trap.allocations();
    }
    std::int64_t allocations = 0;
};

class Synchronised : public ::testing::TestWithParam<std::int32_t>
{
};

TEST_P(Synchronised, ClockTicksOnTheFirstFrameOfEachBeat)
{
    const std::int32_t frames = GetParam();
    TransportRig rig(rate);
    engine::ClockAtomProcessor clock(
        recordOf({PortKind::audioMono, PortKind::boolParameter}, {PortKind::trigger}, 0, {48000, 1024}));
    AudioSource period(1024, 1);
    period.constant({0.25f}); // a quarter note
    BoolSource sync(PortKind::boolParameter);
    sync.events({{engine::carriedEventTime, true}});
    clock.connectInport(0, &period.port);
    clock.connectInport(1, &sync.port);
    start(rig, 0);
    Runner run;
    std::vector<double> tickBeats;
    std::int64_t frame = 0;
    while (frame < std::int64_t(4.5 * beatFrames)) {
        const BlockContext& context = rig.slice(frames);
        run(clock, context);
        for (const engine::Event& e : eventsOf<engine::Event>(clock.getOutport(0))) {
            const std::int32_t f = e.time / 256;
            tickBeats.push_back(context.beatTable[f]);
            if (f > 0) {
                EXPECT_LT(context.beatTable[f - 1], std::floor(context.beatTable[f]))
                    << "not the beat's first frame";
            }
        }
        frame += frames;
    }
    ASSERT_EQ(tickBeats.size(), 5u);
    for (std::size_t i = 0; i < tickBeats.size(); ++i)
        EXPECT_NEAR(tickBeats[i], double(i), 1 / beatFrames) << i;
    EXPECT_EQ(run.allocations, 0);
}

// The step sequencer's events after the transport started: {absolute frame, index}.
std::vector<std::pair<std::int64_t, std::int32_t>> sequence(std::int32_t frames, double startBeat,
                                                            std::int32_t sliceCount, Runner& run)
{
    TransportRig rig(rate);
    engine::StepSequencerAtomProcessor sequencer(
        recordOf({PortKind::audioMono, PortKind::boolParameter, PortKind::boolParameter,
                  PortKind::intParameter, PortKind::trigger},
                 {PortKind::intParameter}, 0, {48000, 1024}));
    AudioSource stepRate(1024, 1);
    stepRate.constant({4}); // sixteenths
    BoolSource sync(PortKind::boolParameter), groove(PortKind::boolParameter);
    sync.events({{engine::carriedEventTime, true}});
    groove.events({{engine::carriedEventTime, false}});
    IntSource count(PortKind::intParameter);
    count.events({{engine::carriedEventTime, 4}});
    sequencer.connectInport(0, &stepRate.port);
    sequencer.connectInport(1, &sync.port);
    sequencer.connectInport(2, &groove.port);
    sequencer.connectInport(3, &count.port);
    // Stopped for a while first: it runs at the tempo from wherever it stands.
    for (std::int32_t i = 0; i < 50; ++i)
        run(sequencer, rig.slice(frames));
    start(rig, startBeat);
    std::vector<std::pair<std::int64_t, std::int32_t>> steps;
    for (std::int32_t s = 0; s < sliceCount; ++s) {
        run(sequencer, rig.slice(frames));
        for (const engine::IntEvent& e : eventsOf<engine::IntEvent>(sequencer.getOutport(0))) {
            if (e.time != engine::carriedEventTime)
                steps.emplace_back(std::int64_t(s) * frames + e.time / 256, e.value);
        }
    }
    return steps;
}

TEST_P(Synchronised, StepSequencerIsLockedToTheSongPosition)
{
    const std::int32_t frames = GetParam();
    Runner run;
    // From beat 0: 0, 1, 2, 3, 0, ... on the sixteenths (6000 frames), each at its grid frame or the
    // one before it.
    auto steps = sequence(frames, 0, 30000 / frames, run);
    ASSERT_GE(steps.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(steps[i].second, std::int32_t(i % 4)) << i;
        EXPECT_NEAR(double(steps[i].first), 6000.0 * double(i), 1.0) << i;
    }
    // From beat 1.25, grid step 5: the pattern begins with step 1.
    steps = sequence(frames, 1.25, 13000 / frames, run);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], (std::pair<std::int64_t, std::int32_t>{0, 1}));
    EXPECT_EQ(steps[1].second, 2);
    EXPECT_EQ(steps[2].second, 3);
    EXPECT_EQ(run.allocations, 0);
}

// An arpeggiator holding keys behind a playing transport, at 4 steps per beat and 16 steps.
struct PlayingArpeggiator
{
    explicit PlayingArpeggiator(std::int32_t frames) : frames(frames), rig(rate) { start(rig, 0); }

    // Runs slices until the one in which `beat` is reached; at the frame that reaches it, the
    // keys are pressed and the rate becomes `newRate` (when given).
    void runUntil(double beat, std::initializer_list<std::int32_t> press = {}, float newRate = 0)
    {
        while (true) {
            const BlockContext& context = rig.slice(frames);
            const bool reached = context.beatTable[frames - 1] >= beat;
            if (reached) {
                std::int32_t f = 0;
                while (context.beatTable[f] < beat)
                    ++f;
                arp.press(press, f);
                if (newRate > 0)
                    arp.rate.constant({newRate});
            }
            const engine::ProcessFunction process = arp.arpeggiator.getProcessFunction();
            {
                AllocationTrap trap;
                process(context);
                allocations += trap.allocations();
            }
            arp.collect(context);
            if (reached)
                return;
        }
    }
    // The frame at which the transport reached `beat` (from the start at beat 0).
    static double frameOf(double beat) { return beat * beatFrames; }

    std::int32_t frames;
    TransportRig rig;
    ArpeggiatorRig arp;
    std::int64_t allocations = 0;
};

TEST_P(Synchronised, ArpeggiatorStartsThePatternAtTheGridPositionOfTheFirstKey)
{
    for (const bool restart : {false, true}) {
        PlayingArpeggiator p(GetParam());
        p.arp.restart.events({{engine::carriedEventTime, restart}});
        p.runUntil(2.5, {60});
        p.runUntil(3.0);
        ASSERT_GE(p.arp.patternSteps.size(), 2u) << restart;
        const std::int32_t first = restart ? 0 : 10; // beat 2.5 is sixteenth 10
        EXPECT_EQ(p.arp.patternSteps[0].value, first) << restart;
        EXPECT_NEAR(double(p.arp.patternSteps[0].time), PlayingArpeggiator::frameOf(2.5), 1.0) << restart;
        EXPECT_EQ(p.arp.patternSteps[1].value, first + 1) << restart;
        EXPECT_NEAR(double(p.arp.patternSteps[1].time), PlayingArpeggiator::frameOf(2.75), 1.0) << restart;
        ASSERT_FALSE(p.arp.played.empty());
        EXPECT_EQ(p.arp.played[0].key, 60);
        EXPECT_EQ(p.allocations, 0);
    }
}

TEST_P(Synchronised, ArpeggiatorResynchronisesOnlyOnARateChangeAboveTenPercent)
{
    const struct
    {
        float newRate;
        double nextBeat; // where the step after the change falls
        std::int32_t nextStep;
    } cases[] = {
        {4.2f, 1.25, 5},  // 5 %: the running step ends where it would have
        {8.0f, 1.125, 9}, // 100 %: onto the grid of eighths of a beat, step 9 of it
    };
    for (const auto& c : cases) {
        PlayingArpeggiator p(GetParam());
        p.runUntil(0, {60});
        p.runUntil(1.1, {}, c.newRate);
        const std::size_t before = p.arp.patternSteps.size();
        p.runUntil(1.3);
        ASSERT_GT(p.arp.patternSteps.size(), before) << c.newRate;
        const engine::IntEvent next = p.arp.patternSteps[before];
        EXPECT_EQ(next.value, c.nextStep) << c.newRate;
        EXPECT_NEAR(double(next.time), PlayingArpeggiator::frameOf(c.nextBeat), 1.0) << c.newRate;
        EXPECT_EQ(p.allocations, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(SliceLengths, Synchronised, ::testing::Values(32, 37));

} // namespace
} // namespace kvl::mirror
