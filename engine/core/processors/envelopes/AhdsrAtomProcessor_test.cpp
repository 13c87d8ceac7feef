/*
 * Checks the gated envelope and the exponential decay sample by sample. Two rigs connect constant
 * sources and an event source to a processor and run it slice by slice, keeping its state between
 * calls, so the order of the calls in a test matters. The gated envelope is compared with a
 * separate model run in Python, and further tests pin down group timing, zero times, the activity
 * events and allocations. The decay tests look at its fall, its rise with an attack and its rest
 * at zero.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"
#include "engine/core/processors/envelopes/ExponentialDecayAtomProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace engine {
namespace envelope_atom_test {

using namespace testsupport;

// The envelope's parameters, in inport order after the gate.
struct Parameters
{
    // At 48 kHz a group lasts 1/12000 s, so these defaults make 120 groups of attack, 60 of hold,
    // 240 of decay and 120 of release.
    float attack = 0.01f;
    float attackShape = 0;
    float hold = 0.005f;
    float decay = 0.02f;
    float decayShape = 0;
    float sustain = 0.5f;
    float release = 0.01f;
    float releaseShape = 0;
};

struct AhdsrRig
{
    AhdsrRig(const Parameters& p, double rate = 48000, std::int32_t block = 64)
        : processor(recordOf({PortKind::boolParameter, PortKind::audioMono, PortKind::audioMono,
                              PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                              PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                             {PortKind::audioMono, PortKind::boolParameter}, 0, {std::int32_t(rate), block})),
          rate(rate), block(block)
    {
        // The order must follow the inports, since value i goes to inport i + 1; inport 0 is the
        // gate.
        const float values[] = {p.attack,     p.attackShape, p.hold,    p.decay,
                                p.decayShape, p.sustain,     p.release, p.releaseShape};
        for (std::size_t i = 0; i < 8; ++i) {
            // A deque keeps its elements in place when it grows at the end, so the port addresses
            // handed to the processor stay valid.
            parameters.emplace_back(block, 1).constant({values[i]});
            processor.connectInport(std::int32_t(i) + 1, &parameters.back().port);
        }
        processor.connectInport(0, &gate.port);
        // The function is bound to the processor inside this rig, and the processor holds
        // addresses of the rig's sources, so a rig must stay where it was built.
        function = processor.getProcessFunction();
    }

    // Runs one slice with the given gate events; returns its samples and appends the activity
    // events it produced.
    std::vector<float> slice(std::initializer_list<BoolEvent> events)
    {
        gate.events(events);
        function(contextOf(block, rate));
        // Turns the last gate value into a carried one after the slice, as a parameter source
        // would; the processor must not take it for a new event.
        gate.carry();
        const AudioBuffer& out = outputOf(processor);
        std::vector<float> samples;
        for (std::int32_t i = 0; i < block; ++i)
            samples.push_back(sampleOf(out, i, 0));
        // The activity outport carries its last value into each slice, and that entry is skipped
        // so that only real changes are collected. The times stay relative to their slice here.
        for (const BoolEvent& e : eventsOf<BoolEvent>(processor.getOutport(1))) {
            if (e.time != carriedEventTime)
                activity.push_back(e);
        }
        return samples;
    }

    // Gate opened at frame 0 and closed at `closeAt`; `frames` frames in all.
    std::vector<float> render(std::int32_t closeAt, std::int32_t frames)
    {
        std::vector<float> all;
        // Whole slices are rendered, so the result has exactly the requested length only when it
        // is a multiple of the block.
        for (std::int32_t start = 0; start < frames; start += block) {
            std::vector<BoolEvent> events;
            if (start == 0)
                events.push_back({0, true});
            // The close goes into the slice that contains it: frame 3000 with blocks of 64 falls
            // in the slice starting at 2944, at frame 56. A close beyond the rendered frames
            // leaves the gate open.
            if (closeAt >= start && closeAt < start + block)
                events.push_back({atFrame(closeAt - start), false});
            gate.events({});
            for (const BoolEvent& e : events)
                gate.port.writable<BoolEvent>().push(e);
            function(contextOf(block, rate));
            gate.carry();
            const AudioBuffer& out = outputOf(processor);
            for (std::int32_t i = 0; i < block; ++i)
                all.push_back(sampleOf(out, i, 0));
            for (const BoolEvent& e : eventsOf<BoolEvent>(processor.getOutport(1))) {
                // The start of the slice is added, so the collected times count from the beginning
                // of the render.
                if (e.time != carriedEventTime)
                    activity.push_back({e.time + atFrame(start), e.value});
            }
        }
        return all;
    }

    AhdsrAtomProcessor processor;
    double rate;
    std::int32_t block;
    std::deque<AudioSource> parameters;
    BoolSource gate{PortKind::boolParameter};
    ProcessFunction function;
    std::vector<BoolEvent> activity;
};

// The envelope's formulas in numpy, one value per group of four frames ramped over its frames,
// for a gate opened at frame 0 and closed at a given frame.
constexpr const char* numpyModel = R"(
import sys
import numpy as np
rate, close, frames = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
a, ka, h, d, kd, s, r, kr = (np.float32(v) for v in sys.argv[4:12])
def shape(k, x):
    f = lambda v: (k + np.float32(1) - k * v) * v
    return f(f(x))
unit = np.float32(4.0 / rate)
sa = unit / a if a > np.float32(0.0011) else np.float32(1)
steps = {1: sa, 2: unit / h, 3: unit / d, 5: unit / r}
seg, phase, cur, rel = 0, np.float32(0), np.float32(0), np.float32(0)
out = np.zeros(frames, dtype=np.float32)
for i in range(0, frames, 4):
    if i <= 0 < i + 4:
        seg, phase = (2 if sa > np.float32(0.1) else 1), np.float32(0)
    if i <= close < i + 4:
        seg, phase, rel = (5, np.float32(0), cur) if cur != 0 else (0, np.float32(0), np.float32(0))
    if seg in steps:
        phase = np.minimum(phase + steps[seg], np.float32(1))
    w = {0: np.float32(0), 1: shape(ka, phase), 2: np.float32(1),
         3: shape(kd, np.float32(1) - phase) * (np.float32(1) - s) + s, 4: s,
         5: shape(kr, np.float32(1) - phase) * rel}[seg]
    j = np.arange(4, dtype=np.float32)
    out[i:i + 4] = w * (j + 1) / np.float32(4) + cur * (np.float32(3) - j) / np.float32(4)
    cur = w
    if phase >= 1:
        seg, phase = {1: 2, 2: 3, 3: 4, 5: 0}[seg], np.float32(0)
print(" ".join(repr(float(v)) for v in out))
)";

// Runs the model as a separate process and reads its samples back as text. If Python or numpy
// cannot be started, the result is empty and the caller's size check fails.
std::vector<float> numpyEnvelope(const Parameters& p, double rate, std::int32_t close, std::int32_t frames)
{
    const std::string script = ::testing::TempDir() + "ahdsr_model.py";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before it is run.
    std::ofstream(script) << numpyModel;
    std::string command = "/usr/bin/python3 " + script + " " + std::to_string(rate) + " " +
                          std::to_string(close) + " " + std::to_string(frames);
    // The order has to match the way the script unpacks its arguments. The text keeps six
    // decimals, which is enough for the values used here.
    for (float v :
         {p.attack, p.attackShape, p.hold, p.decay, p.decayShape, p.sustain, p.release, p.releaseShape})
        command += " " + std::to_string(v);
    std::vector<float> values;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        double v = 0;
        while (std::fscanf(pipe, "%lf", &v) == 1)
            values.push_back(float(v));
        ::pclose(pipe);
    }
    return values;
}

TEST(AhdsrAtomProcessor, FollowsTheNumpyModelForEveryShape)
{
    for (float k : {-1.0f, 0.0f, 1.0f}) {
        SCOPED_TRACE("shape " + std::to_string(k));
        Parameters p;
        p.attackShape = p.decayShape = p.releaseShape = k;
        AhdsrRig rig(p);
        // Attack, hold and decay take 480 + 240 + 960 = 1680 frames, so the gate closes well into
        // the sustain. The release is over near frame 3480, which leaves a silent tail to compare
        // as well.
        const std::int32_t close = 3000;
        const std::int32_t frames = 4096;
        const std::vector<float> got = rig.render(close, frames);
        const std::vector<float> want = numpyEnvelope(p, 48000, close, frames);
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 2e-6) << "frame " << i;
        // The activity opens at the gate and closes where the release ends.
        ASSERT_EQ(rig.activity.size(), 2u);
        EXPECT_EQ(rig.activity[0].time, 0);
        EXPECT_TRUE(rig.activity[0].value);
        EXPECT_FALSE(rig.activity[1].value);
        // 10 ms of release: 120 groups (121 where the float phase falls short of 1).
        EXPECT_NEAR(rig.activity[1].time / 256, close + 480 - 4, 4);
        EXPECT_EQ(rig.processor.segment(), AhdsrAtomProcessor::Segment::idle);
    }
}

TEST(AhdsrAtomProcessor, LinearAttackRisesByOneHundredTwentiethPerGroup)
{
    AhdsrRig rig(Parameters{});
    // The close lies far behind the rendered frames, so the gate stays open throughout.
    const std::vector<float> out = rig.render(100000, 1024);
    // The fourth frame of a group is where the ramp lands on the group's value, so these frames
    // show the steps without interpolation.
    for (std::int32_t group = 0; group < 120; ++group)
        ASSERT_NEAR(out[std::size_t(4 * group + 3)], float(group + 1) / 120, 1e-5) << group;
    // Hold at 1 for 5 ms (60 groups), then the decay falls from 1.
    EXPECT_FLOAT_EQ(out[4 * 179 + 3], 1.0f);
    // Group 180 is the first of the decay by exact arithmetic. Looking at 183 leaves room for the
    // attack and the hold each to last a group longer when their phase sums fall short of 1.
    EXPECT_LT(out[4 * 183 + 3], 1.0f);
}

TEST(AhdsrAtomProcessor, ShortAttacksStartInTheHold)
{
    struct Case
    {
        double rate;
        float attack;
        bool skipped;
    };
    // The first two attacks are not longer than the time limit. At 8 kHz a unit is 0.0005 s, so 3
    // ms gives a step of 0.167, above the limit of 0.1, and 6 ms gives 0.083, below it. At 48 kHz
    // 2 ms gives 0.042.
    for (const Case& c : {Case{48000, 0.0011f, true}, Case{48000, 0.0005f, true}, Case{8000, 0.003f, true},
                          Case{8000, 0.006f, false}, Case{48000, 0.002f, false}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.attack));
        Parameters p;
        p.attack = c.attack;
        AhdsrRig rig(p, c.rate);
        const std::vector<float> out = rig.slice({{0, true}});
        if (c.skipped) {
            // Starting in the hold, the first group ramps from 0 to 1 in quarters.
            EXPECT_FLOAT_EQ(out[0], 0.25f);
            EXPECT_FLOAT_EQ(out[3], 1.0f);
        } else {
            EXPECT_LT(out[3], 1.0f);
        }
    }
}

TEST(AhdsrAtomProcessor, ConsumesOneGateEventPerGroupAndTheRestAfterTheSlice)
{
    Parameters p;
    p.attack = 0.0005f; // straight to the hold
    // Sixteen frames make four groups, so the last group covers frames 12 to 15.
    AhdsrRig rig(p, 48000, 16);
    // Open and close inside group 0: the close acts in group 1, from the value the open reached.
    std::vector<float> out = rig.slice({{atFrame(1), true}, {atFrame(2), false}});
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    EXPECT_EQ(rig.processor.segment(), AhdsrAtomProcessor::Segment::release);
    EXPECT_LT(out[7], 1.0f);
    // Three events in the last group: the first acts there, the other two after the slice (the
    // envelope ends open, in the hold).
    AhdsrRig late(p, 48000, 16);
    late.slice({{atFrame(13), true}, {atFrame(14), false}, {atFrame(15), true}});
    EXPECT_EQ(late.processor.segment(), AhdsrAtomProcessor::Segment::hold);
    // The close finds the level at 1 and starts a release, which leaves the activity open, and the
    // opening after it finds it already open. So one event remains, stamped with the start of its
    // group and not with frame 13.
    ASSERT_EQ(late.activity.size(), 1u);
    EXPECT_EQ(late.activity[0].time, atFrame(12));
}

TEST(AhdsrAtomProcessor, ZeroTimesEndTheirSegmentInOneGroupAndNothingOvershoots)
{
    Parameters p;
    p.attack = 0.0005f;
    p.hold = 0;
    p.decay = 0;
    p.release = 0;
    p.sustain = 0.25f;
    AhdsrRig rig(p, 48000, 32);
    // A time of 0 gives a step of 1, so each such segment is used up in a single group.
    std::vector<float> out = rig.slice({{0, true}});
    // One group of hold (at 1), one of decay (down to the sustain level), then the sustain.
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    EXPECT_FLOAT_EQ(out[7], 0.25f);
    EXPECT_FLOAT_EQ(out[11], 0.25f);
    EXPECT_EQ(rig.processor.segment(), AhdsrAtomProcessor::Segment::sustain);
    // Frame 8 begins group 2, whose release step of 1 takes the level from 0.25 to 0 by frame 11.
    out = rig.slice({{atFrame(8), false}});
    EXPECT_FLOAT_EQ(out[11], 0.0f);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 1);
    EXPECT_EQ(rig.processor.segment(), AhdsrAtomProcessor::Segment::idle);
    EXPECT_FALSE(rig.processor.isActive());

    // A slow attack with a bent shape ends exactly at 1 too.
    Parameters bent;
    bent.attack = 0.0017f; // a step of 0.049: the last one passes 1
    bent.attackShape = 1;
    // Twenty steps of 0.049 reach 0.98 and the next is cut to 1, so 128 frames hold all 21 attack
    // groups and part of the hold.
    AhdsrRig second(bent, 48000, 128);
    for (float v : second.slice({{0, true}}))
        EXPECT_LE(v, 1.0f);
}

TEST(AhdsrAtomProcessor, AGateClosingAtZeroEndsTheActivity)
{
    AhdsrRig zero(Parameters{}, 48000, 16);
    // The opening acts after the slice's last group, so the envelope is open at exactly 0.
    zero.slice({{atFrame(13), false}, {atFrame(14), true}});
    // The level is still exactly 0, so this close has nothing to release and ends the activity
    // directly.
    zero.slice({{0, false}});
    ASSERT_EQ(zero.activity.size(), 2u);
    EXPECT_TRUE(zero.activity[0].value);
    EXPECT_EQ(zero.activity[0].time, atFrame(14));
    EXPECT_FALSE(zero.activity[1].value);
    EXPECT_FALSE(zero.processor.isActive());
}

TEST(AhdsrAtomProcessor, IdlesAsAConstantAndDeactivateClosesTheActivity)
{
    AhdsrRig rig(Parameters{});
    // Without events an idle envelope takes the short path and fills its output as a constant.
    rig.slice({});
    EXPECT_TRUE(outputOf(rig.processor).isConstant());
    rig.slice({{0, true}});
    EXPECT_TRUE(rig.processor.isActive());
    rig.processor.deactivate();
    const auto events = eventsOf<BoolEvent>(rig.processor.getOutport(1));
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().value);
    EXPECT_FALSE(rig.processor.isActive());
    EXPECT_EQ(rig.processor.segment(), AhdsrAtomProcessor::Segment::idle);
}

TEST(AhdsrAtomProcessor, SlicesAllocateNothing)
{
    AhdsrRig rig(Parameters{}, 48000, 32);
    // The slices are run by hand in this test, because the rig's own method builds vectors, which
    // would trip the trap.
    const BlockContext context = contextOf(32, 48000);
    AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        // A cycle of 50 slices is 1600 frames. The gate is open for about 800 of them, long enough
        // for the attack, the hold and the start of the decay, and the release of 480 frames ends
        // before the next opening.
        if (i % 50 == 0)
            rig.gate.events({{0, true}});
        else if (i % 50 == 25)
            rig.gate.events({{atFrame(5), false}});
        else
            rig.gate.events({});
        rig.function(context);
        rig.gate.carry();
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

// --- Exponential decay.

struct DecayRig
{
    // Without an attack the third inport stays unconnected, and the attack time given here has no
    // effect.
    explicit DecayRig(bool withAttack, float decaySeconds = 1.0f, float attackSeconds = 0)
        : processor(recordOf({PortKind::floatValue, PortKind::audioMono, PortKind::audioMono},
                             {PortKind::audioMono}, 0, {48000, 64}))
    {
        decay.constant({decaySeconds});
        attack.constant({attackSeconds});
        processor.connectInport(0, &levels);
        processor.connectInport(1, &decay.port);
        if (withAttack)
            processor.connectInport(2, &attack.port);
        function = processor.getProcessFunction();
    }
    std::vector<float> slice(std::initializer_list<FloatEvent> events)
    {
        // The buffer is emptied before each slice, so an event from an earlier call cannot trigger
        // again.
        auto& buffer = levels.writable<FloatEvent>();
        buffer.clear();
        for (const FloatEvent& e : events)
            buffer.push(e);
        function(contextOf(64, 48000));
        std::vector<float> out;
        for (std::int32_t i = 0; i < 64; ++i)
            out.push_back(sampleOf(outputOf(processor), i, 0));
        return out;
    }

    ExponentialDecayAtomProcessor processor;
    EventOutport levels{PortKind::floatValue, 64};
    AudioSource decay{64, 1};
    AudioSource attack{64, 1};
    ProcessFunction function;
};

TEST(ExponentialDecayAtomProcessor, FallsToOnePercentInTheDecayTime)
{
    DecayRig rig(false);
    std::vector<float> all = rig.slice({{0, 1.0f}});
    // Without an attack input the rise reaches 1.5 in the event's frame.
    EXPECT_FLOAT_EQ(all[0], 1.5f);
    // Frame 48000 lies exactly one decay time after frame 0, so one sample more than a second is
    // needed.
    while (all.size() < 48001) {
        const std::vector<float> next = rig.slice({});
        all.insert(all.end(), next.begin(), next.end());
    }
    EXPECT_NEAR(all[48000] / all[0], 0.01, 1e-4);
}

TEST(ExponentialDecayAtomProcessor, RisesTowardsTheLevelWithAnAttack)
{
    // An attack of 1 ms is 48 frames, so the slice of 64 frames can show both the rise and the
    // turn into the decay.
    DecayRig rig(true, 1.0f, 0.001f);
    const std::vector<float> out = rig.slice({{atFrame(2), 0.8f}});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[2], 0.0f);
    // The rise heads for 1.5 and turns where it passes the level: the peak lies just above 0.8.
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_GE(peak, 0.8f);
    EXPECT_LT(peak, 0.9f);
    EXPECT_LT(out.back(), peak);
}

TEST(ExponentialDecayAtomProcessor, RestsAtAConstantZero)
{
    // The decay time is 4.8 frames, and the twenty slices that follow span about 267 of them, so
    // the value must have come to rest at exactly zero.
    DecayRig rig(false, 0.0001f);
    rig.slice({{0, 1.0f}});
    for (std::int32_t i = 0; i < 20; ++i)
        rig.slice({});
    EXPECT_TRUE(outputOf(rig.processor).isConstant());
    EXPECT_EQ(sampleOf(outputOf(rig.processor), 0, 0), 0.0f);
    EXPECT_EQ(rig.processor.value(), 0.0f);
}

} // namespace envelope_atom_test
} // namespace engine
