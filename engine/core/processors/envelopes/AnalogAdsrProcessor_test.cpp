/*
 * Checks the envelope against a double-precision model and against itself under different
 * slicings, and covers its activity events, sub-step gate pulses, extreme times and allocations.
 * Envelope owns the processor and its sources: slice feeds one stretch of gate events and
 * parameters, calls the process function and collects the output, while run chains slices and
 * joins their results. Position and processor state carry on from one call to the next, so tests
 * give gate times in frames since the Envelope was built and use a new one for each independent
 * signal.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/envelopes/AnalogAdsrProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Also the size of the source buffers, so no slice in these tests may be longer.
constexpr std::int32_t blockSize = 1024;

// The envelope step by step in double precision, as the processor should compute it.
struct EnvelopeModel
{
    explicit EnvelopeModel(double rate) : logStep(-std::log(rate / 4)) {}

    // The processor's rate in closed form: at 48000, x = 0.5 gives e^(2 - 9.393), about 0.000616
    // per step.
    double rateOf(double x) const { return std::min(1.0, std::exp(6 + logStep - 8 * x)); }
    // Takes the gate as a level, 1.5 for open and 0 for closed, and returns the value at the end
    // of the step.
    double step(double gate, double xA, double xD, double s, double xR)
    {
        decayPhase = (decayPhase || previous > 1.0) && gate > 0;
        const double attackGoal = decayPhase ? 0 : gate, decayGoal = decayPhase ? s * s : 1.5;
        const double next = y + rateOf(xA) * std::max(0.0, attackGoal - y) +
                            rateOf(xD) * std::min(0.0, decayGoal - y) + rateOf(xR) * std::min(0.0, gate - y);
        previous = y;
        y = next;
        return y;
    }

    double logStep;
    double y = 0, previous = 0;
    bool decayPhase = false;
};

using Parameter = std::function<float(std::int32_t frame)>; // of the frame since the start

// The processor with its five sources; `slice` runs one slice and returns its envelope samples.
struct Envelope
{
    explicit Envelope(std::int32_t rate, Parameter attack = constantOf(0), Parameter decay = constantOf(0.5f),
                      Parameter sustain = constantOf(0.5f), Parameter release = constantOf(0.5f))
        : processor(recordOf({PortKind::boolParameter, PortKind::audioMono, PortKind::audioMono,
                              PortKind::audioMono, PortKind::audioMono},
                             {PortKind::audioMono, PortKind::boolParameter}, 0, {rate, blockSize})),
          rate(rate), parameters{attack, decay, sustain, release}
    {
        processor.connectInport(0, &gate.port);
        for (std::int32_t i = 0; i < 4; ++i)
            processor.connectInport(i + 1, &sources[i].port);
    }
    static Parameter constantOf(float value)
    {
        return [value](std::int32_t) { return value; };
    }

    // Gate events are given in frames since the start; those of this slice are passed on.
    std::vector<float> slice(std::int32_t frames,
                             const std::vector<std::pair<std::int32_t, bool>>& gateEvents = {})
    {
        gate.carry();
        auto& buffer = gate.port.writable<BoolEvent>();
        // Keeps the events that fall inside this slice and makes their times relative to its first
        // frame.
        for (const auto& [frame, value] : gateEvents)
            if (frame >= position && frame < position + frames)
                buffer.push({atFrame(frame - position), value});
        // Parameters are functions of the absolute frame, so they give the same curve however the
        // run is cut.
        for (std::int32_t p = 0; p < 4; ++p)
            sources[p].fill([&](std::int32_t i, std::int32_t) { return parameters[p](position + i); });
        processor.getProcessFunction()(contextOf(frames, rate));
        std::vector<float> out(frames);
        for (std::int32_t i = 0; i < frames; ++i)
            out[i] = sampleOf(outputOf(processor), i, 0);
        activity = eventsOf<BoolEvent>(processor.getOutport(1));
        // The value carried over from the previous slice is not a new report; removing it leaves
        // the changes pushed during this slice.
        if (!activity.empty() && activity.front().time == carriedEventTime)
            activity.erase(activity.begin());
        for (BoolEvent& e : activity)
            e.time += atFrame(position);
        // Has to come last: the gate filter, the parameters and the activity times above all count
        // from the start of this slice.
        position += frames;
        return out;
    }
    // Slices of the given lengths in turn until `total` frames.
    std::vector<float> run(std::int32_t total, const std::vector<std::int32_t>& lengths,
                           const std::vector<std::pair<std::int32_t, bool>>& gateEvents = {})
    {
        std::vector<float> all;
        std::vector<BoolEvent> events;
        for (std::size_t n = 0; std::int32_t(all.size()) < total; ++n) {
            // The lengths repeat in a cycle, and the last slice is cut to end exactly at `total`.
            const std::int32_t frames =
                std::min(lengths[n % lengths.size()], total - std::int32_t(all.size()));
            const std::vector<float> out = slice(frames, gateEvents);
            all.insert(all.end(), out.begin(), out.end());
            events.insert(events.end(), activity.begin(), activity.end());
        }
        // Each slice overwrites activity, so the events gathered over the whole run replace it at
        // the end.
        activity = events;
        return all;
    }

    AnalogAdsrProcessor processor;
    std::int32_t rate;
    BoolSource gate{PortKind::boolParameter};
    AudioSource sources[4] = {{blockSize, 1}, {blockSize, 1}, {blockSize, 1}, {blockSize, 1}};
    Parameter parameters[4];
    std::int32_t position = 0;
    std::vector<BoolEvent> activity;
};

TEST(AnalogAdsr, AttackOvershootsOneStepThenDecaysTowardTheSustainSquare)
{
    Envelope envelope(48000);
    constexpr std::int32_t steps = 20000;
    const std::vector<float> out = envelope.run(4 * steps, {64}, {{0, true}});
    EnvelopeModel model(48000);
    EXPECT_NEAR(model.rateOf(0), 0.0336, 0.0001);
    std::vector<double> expected;
    for (std::int32_t i = 0; i < steps; ++i) {
        expected.push_back(model.step(1.5, 0, 0.5, 0.5, 0.5));
        // Sample 3 of a step carries the step's value, and sample 1 lies halfway from the previous
        // one.
        ASSERT_NEAR(out[4 * i + 3], expected[i], 5e-5) << "step " << i;
        // Between steps the samples move in straight lines.
        const double before = i ? expected[i - 1] : 0;
        ASSERT_NEAR(out[4 * i + 1], 0.5 * (before + expected[i]), 5e-5) << "step " << i;
    }
    // Step 32 is the first above 1.0. Step 33 still charges, because the switch looks at step 31:
    // 1.0147 + 0.0336 * (1.5 - 1.0147) = 1.0310. Step 34 sees step 32 and is the first to fall.
    EXPECT_LE(out[4 * 31 + 3], 1.0f);
    EXPECT_NEAR(out[4 * 32 + 3], 1.0147, 0.0005);
    EXPECT_NEAR(out[4 * 33 + 3], 1.0310, 0.0005);
    for (std::int32_t i = 34; i < 2000; ++i)
        ASSERT_LT(out[4 * i + 3], out[4 * (i - 1) + 3]) << "step " << i;
    EXPECT_NEAR(out.back(), 0.25, 0.001);
}

TEST(AnalogAdsr, AnySlicingGivesTheSameSignal)
{
    // Moving parameters and a gate that opens and closes: every slicing reads them at the same frames.
    const auto make = [] {
        return Envelope(
            44100, [](std::int32_t f) { return 0.1f + 0.2f * std::sin(0.003f * f); },
            [](std::int32_t f) { return 0.3f + 0.1f * std::cos(0.002f * f); },
            [](std::int32_t f) { return 0.6f + 0.2f * std::sin(0.001f * f); }, Envelope::constantOf(0.35f));
    };
    // These times are multiples of 4, so each event sits on the first frame of a step and is seen
    // in the slice that computes this step, wherever the cuts are.
    const std::vector<std::pair<std::int32_t, bool>> gate = {
        {8, true}, {1500, false}, {2600, true}, {3000, false}};
    // Runs without gate events and serves only the silence check at the end.
    Envelope whole = make();
    const std::vector<float> reference = whole.run(4000, {1000});
    // Slices of 33 leave 3 samples over and slices of 67 leave 1. In the mixed pattern the slice
    // of 2 is shorter than the 3 samples carried from the slice of 1, so leftovers span more than
    // one slice.
    for (const std::vector<std::int32_t>& lengths :
         {std::vector<std::int32_t>{32}, {33}, {67}, {1, 2, 3, 67}}) {
        Envelope sliced = make();
        Envelope wholeWithGate = make();
        const std::vector<float> expected = wholeWithGate.run(4000, {1000}, gate);
        const std::vector<float> out = sliced.run(4000, lengths, gate);
        for (std::int32_t i = 0; i < 4000; ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-6f) << "frame " << i << " slices of " << lengths[0];
        ASSERT_EQ(sliced.activity.size(), wholeWithGate.activity.size());
        for (std::size_t e = 0; e < sliced.activity.size(); ++e)
            EXPECT_EQ(sliced.activity[e].time, wholeWithGate.activity[e].time);
    }
    EXPECT_EQ(*std::max_element(reference.begin(), reference.end()), 0.0f); // no gate, no envelope
}

TEST(AnalogAdsr, ReportsActivityFromTheGateUntilTheEnvelopeHasFallen)
{
    // A release of 0.1 is about 0.015 per step, so the fall to 0.00001 takes roughly 2700 frames
    // and ends well inside the 8192 of the run.
    Envelope envelope(48000, Envelope::constantOf(0), Envelope::constantOf(0.2f), Envelope::constantOf(0.5f),
                      Envelope::constantOf(0.1f));
    // Read before the first slice, while the outport still holds what the constructor pushed.
    const auto initial = eventsOf<BoolEvent>(envelope.processor.getOutport(1));
    ASSERT_EQ(initial.size(), 1u);
    EXPECT_EQ(initial[0].time, 0);
    EXPECT_FALSE(initial[0].value);

    envelope.run(512, {128});
    EXPECT_TRUE(envelope.activity.empty()); // gate off, silent: nothing to report

    const std::vector<float> out = envelope.run(8192, {128}, {{512 + 40, true}, {512 + 2000, false}});
    ASSERT_FALSE(envelope.activity.empty());
    EXPECT_EQ(envelope.activity[0].time, atFrame(512 + 40));
    EXPECT_TRUE(envelope.activity[0].value);
    ASSERT_EQ(envelope.activity.size(), 2u);
    EXPECT_FALSE(envelope.activity[1].value);
    // False at the first step whose value is at or below 0.00001.
    const std::int32_t off = envelope.activity[1].time / 256 - 512;
    EXPECT_EQ(off % 4, 0);
    EXPECT_LE(out[off + 3], 0.00001f);
    // The last sample of the step before, which must still be above the threshold; otherwise the
    // report came a step late.
    EXPECT_GT(out[off - 1], 0.00001f);

    // Deactivation silences the envelope but keeps the flag: a reopened gate reports again only
    // after the envelope has been reported inactive.
    envelope.run(256, {256}, {{512 + 8192, true}});
    EXPECT_TRUE(envelope.activity[0].value);
    envelope.processor.deactivate();
    // Closes the gate at the source as well, so the next slice does not open the envelope again.
    envelope.gate.events({{carriedEventTime, false}});
    envelope.slice(64);
    ASSERT_EQ(envelope.activity.size(), 1u);
    EXPECT_FALSE(envelope.activity[0].value);
}

TEST(AnalogAdsr, AGatePulseShorterThanAStepGivesOneStepOfAttack)
{
    Envelope envelope(48000);
    const std::vector<float> out = envelope.run(64, {64}, {{4, true}, {7, false}});
    EnvelopeModel model(48000);
    // Both events fall in the step of frames 4 to 7. The first one decides it, so its last sample
    // is 1.5 * 0.0336, about 0.05.
    EXPECT_NEAR(out[7], 1.5 * model.rateOf(0), 1e-5);
    EXPECT_LT(out[11], out[7]); // released from the next step on
    ASSERT_FALSE(envelope.activity.empty());
    EXPECT_EQ(envelope.activity[0].time, atFrame(4));
}

TEST(AnalogAdsr, ExtremeTimesStayWithinTheTargets)
{
    // At -20 and -2 the rates are capped at 1, at 3 they are almost 0. A NaN sample would fail the
    // range check below, since comparisons with NaN are false.
    for (const float x : {-20.0f, -2.0f, 0.0f, 3.0f, NAN}) {
        Envelope envelope(44100, Envelope::constantOf(x), Envelope::constantOf(x), Envelope::constantOf(0.7f),
                          Envelope::constantOf(x));
        const std::vector<float> out = envelope.run(4096, {100}, {{0, true}, {2048, false}});
        for (std::int32_t i = 0; i < 4096; ++i)
            ASSERT_TRUE(out[i] >= 0 && out[i] <= 1.5f) << x << " frame " << i << " " << out[i];
    }
}

TEST(AnalogAdsr, AThousandSlicesAllocateNothing)
{
    Envelope envelope(44100, [](std::int32_t f) { return 0.2f + 0.1f * std::sin(0.01f * f); });
    std::vector<float> peaks;
    AllocationTrap trap;
    // Calls the process function directly, because Envelope::slice builds vectors that the trap
    // would count. The gate opens in slices 3, 103, 203 and closes in 53, 153, 253 and so on, with
    // lengths from 61 to 67 to vary the leftovers.
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        envelope.gate.carry();
        if (slice % 50 == 3)
            envelope.gate.port.writable<BoolEvent>().push({atFrame(slice % 7), slice % 100 == 3});
        const std::int32_t frames = 61 + slice % 7;
        envelope.processor.getProcessFunction()(contextOf(frames, 44100));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine
