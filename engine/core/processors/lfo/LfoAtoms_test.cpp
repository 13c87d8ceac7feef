// The LFO atoms: evaluation every 64 frames with ramps between, the shapes, retrigger, tempo sync
// with its alignment delay, the random shapes, the multiphase LFO and the triangle.

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/lfo/LfoAtomProcessor.h"
#include "engine/core/processors/lfo/MultiphaseLfoAtomProcessor.h"
#include "engine/core/processors/lfo/TriangleLfoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace engine::lfo_atoms_test {
namespace {

using namespace testsupport;

constexpr double rate = 48000;
constexpr std::int32_t block = 512;

struct LfoFixture
{
    explicit LfoFixture(std::int32_t shape, bool bipolar = true, float hz = 1)
        : lfo(recordOf({PortKind::audioMono, PortKind::intParameter, PortKind::trigger,
                        PortKind::boolParameter, PortKind::audioMono, PortKind::boolParameter},
                       {PortKind::audioMono}, 0, {std::int32_t(rate), block}),
              {}, {bipolar, 0})
    {
        rateIn.constant({hz});
        shapeIn.events({{carriedEventTime, shape}});
        lfo.connectInport(0, &rateIn.port);
        lfo.connectInport(1, &shapeIn.port);
        lfo.connectInport(2, &retrigger.port);
        lfo.attach(nullptr);
    }
    // Runs `frames` frames in whole slices and keeps the output.
    std::vector<float> run(std::int32_t frames, BlockContext context = contextOf(block, rate))
    {
        std::vector<float> out;
        for (std::int32_t done = 0; done < frames; done += block) {
            context.frames = std::min(block, frames - done);
            lfo.processFunction()(context);
            for (std::int32_t i = 0; i < context.frames; ++i)
                out.push_back(sampleOf(outputOf(lfo), i, 0));
            retrigger.events({});
        }
        return out;
    }

    LfoAtomProcessor lfo;
    AudioSource rateIn{block, 1};
    IntSource shapeIn{PortKind::intParameter};
    ParameterSource<Event> retrigger{PortKind::trigger};
};

TEST(Lfo, ARampUpRisesInStepsOfSixtyFourFramesAndRampsBetween)
{
    LfoFixture f(lfo::rampUp);
    const std::vector<float> out = f.run(48000 + 128);
    // Evaluation k (at frame 64 k) sets the target reached 64 frames later: phase (k + 1) × 64 / 48000.
    for (std::int32_t k : {1, 10, 374, 700, 748}) {
        const float target = float(2.0 * (k + 1) * 64 / 48000 - 1);
        EXPECT_NEAR(out[std::size_t(64 * (k + 1))], target, 1e-5f) << k;
        const float before = out[std::size_t(64 * k)];
        EXPECT_NEAR(out[std::size_t(64 * k + 32)], (before + target) / 2, 1e-5f)
            << "linear inside the step " << k;
    }
    // 750 evaluations make one cycle: back to the bottom.
    EXPECT_NEAR(out[std::size_t(64 * 751)], -1.0f + float(2.0 * 64 / 48000), 1e-4f);
    EXPECT_EQ(outputOf(f.lfo).stride, 1);
}

TEST(Lfo, ShapesAtTheirPhases)
{
    struct Case
    {
        std::int32_t shape;
        bool bipolar;
        double phase; // of an evaluation: a multiple of 64 / 48000
        float expected;
    } cases[] = {
        {lfo::square, false, 0.2, 0},
        {lfo::square, false, 0.8, 1},
        {lfo::sine, true, 0.2, float(std::sin(0.4 * std::numbers::pi))},
        {lfo::triangle, true, 0.8, -0.2f},
        {lfo::rampDown, false, 0.2, 0.8f},
        {99, true, 0.4, -1},
        {99, false, 0.4, 0},
        {-1, true, 0.2, -1},
    };
    for (const Case& c : cases) {
        LfoFixture f(c.shape, c.bipolar);
        const std::vector<float> out = f.run(48000);
        const auto k = std::int32_t(std::lround(c.phase * 750)) - 1;
        EXPECT_NEAR(out[std::size_t(64 * (k + 1))], c.expected, 1e-4f) << c.shape << " at " << c.phase;
    }
}

TEST(Lfo, ARetriggerJumpsToPhaseZeroAndHoldsForSixtyFourFrames)
{
    LfoFixture f(lfo::square, false);
    f.run(36000); // three quarters of a cycle: high
    f.retrigger.events({{atFrame(10)}});
    const std::vector<float> out = f.run(block);
    EXPECT_EQ(out[9], 1.0f);
    for (std::int32_t i = 10; i < 74; ++i)
        ASSERT_EQ(out[std::size_t(i)], 0.0f) << i;
    EXPECT_NEAR(f.lfo.phase(), 8 * 64.0 / 48000, 1e-12) << "evaluations at 10, 74, ... 458";
}

TEST(Lfo, SyncLocksThePhaseToTheBeatOrRunsAtTheTempo)
{
    BlockContext context = contextOf(64, rate);
    context.isPlaying = true;
    context.beatPosition = 3.25;
    context.tempo = 0; // the beat stands at 3.25 for the whole slice
    BoolSource sync(PortKind::boolParameter), freeRunning(PortKind::boolParameter);
    sync.events({{carriedEventTime, true}});

    LfoFixture locked(lfo::rampUp);
    locked.lfo.connectInport(3, &sync.port);
    locked.run(64, context);
    EXPECT_DOUBLE_EQ(locked.lfo.phase(), 0.25);

    LfoFixture running(lfo::rampUp);
    running.lfo.connectInport(3, &sync.port);
    running.lfo.connectInport(5, &freeRunning.port);
    freeRunning.events({{carriedEventTime, true}});
    context.tempo = 120;
    running.run(64, context);
    EXPECT_DOUBLE_EQ(running.lfo.phase(), 2.0 * 64 / 48000);

    // The alignment delay looks at the transport history that many frames on.
    LfoFixture delayed(lfo::rampUp);
    delayed.lfo.connectInport(3, &sync.port);
    std::unique_ptr<Arguments> delay(Arguments::withInt32(3));
    delayed.lfo.applyAttribute(LfoAtomProcessor::setTransportTimeAlignmentDelay, delay.get());
    std::vector<double> beats(256);
    std::vector<std::uint8_t> flags(256, 1);
    for (std::size_t i = 0; i < beats.size(); ++i)
        beats[i] = 0.01 * double(i);
    const HistoryRing<double> beatRing{100, 256, beats.data()};
    const HistoryRing<std::uint8_t> flagRing{100, 256, flags.data()};
    context.beatHistory = &beatRing;
    context.flagHistory = &flagRing;
    delayed.run(64, context);
    // Frame 0 looks 63 + 3 frames back from the newest entry.
    EXPECT_NEAR(delayed.lfo.phase(), 0.01 * (100 - 66), 1e-12);
}

TEST(Lfo, SampleAndHoldStepsAtTheWrapAndTheSlideMeetsItThere)
{
    LfoFixture hold(lfo::sampleAndHold, false, 48000.0f / 64 / 4); // a cycle every four evaluations
    LfoFixture slide(lfo::sampleAndSlideCubic, false, 48000.0f / 64 / 4);
    const std::vector<float> held = hold.run(64 * 40);
    const std::vector<float> slid = slide.run(64 * 40);
    // Evaluation k (frame 64 k) sets the value reached at 64 (k + 1): it changes only at every
    // fourth evaluation, where the phase wraps.
    std::vector<std::int32_t> changes;
    for (std::int32_t k = 1; k < 39; ++k)
        if (std::fabs(held[std::size_t(64 * k)] - held[std::size_t(64 * (k + 1))]) > 1e-4f)
            changes.push_back(k);
    ASSERT_GT(changes.size(), 5u);
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_EQ(changes[i] - changes[i - 1], 4) << changes[i];
    for (float v : held)
        ASSERT_TRUE(v >= 0 && v <= 1);
    // At the wraps both read the same ring value; the slide moves in between.
    bool moved = false;
    for (std::int32_t k = 3; k < 39; k += 4)
        moved = moved || std::fabs(slid[std::size_t(64 * (k + 1) + 64)] -
                                   slid[std::size_t(64 * (k + 1) + 128)]) > 1e-4f;
    EXPECT_TRUE(moved);
}

TEST(MultiphaseLfo, TwoOutputsOfOneShapeAtTwoPhases)
{
    MultiphaseLfoAtomProcessor lfo(
        recordOf({PortKind::audioMono, PortKind::intParameter, PortKind::audioMono},
                 {PortKind::audioMono, PortKind::audioMono}, 0, {std::int32_t(rate), 128}));
    AudioSource hz(128, 1), offset(128, 1);
    IntSource shape(PortKind::intParameter);
    hz.constant({375}); // a cycle every 128 evaluations... of 128 frames: 48000 / 128 / 375 = 1
    offset.constant({0.25f});
    shape.events({{carriedEventTime, lfo::sine}});
    lfo.connectInport(0, &hz.port);
    lfo.connectInport(1, &shape.port);
    lfo.connectInport(2, &offset.port);
    lfo.attach(nullptr);
    lfo.processFunction()(contextOf(128, rate));
    lfo.processFunction()(contextOf(128, rate));
    // Frame 0 of the second slice holds the first evaluation's values: phase 1 (wrapped to 0).
    const double phase = lfo.phase();
    EXPECT_NEAR(sampleOf(outputOf(lfo, 0), 0, 0), std::sin(2 * std::numbers::pi * phase), 1e-5);
    EXPECT_NEAR(sampleOf(outputOf(lfo, 1), 0, 0), std::sin(2 * std::numbers::pi * (phase + 0.25)), 1e-5);
}

TEST(TriangleLfo, MovesTwiceTheFrequencyOverTheRatePerFrameAndTurnsAtOne)
{
    TriangleLfoProcessor lfo(
        recordOf({PortKind::audioMono}, {PortKind::audioMono}, 0, {std::int32_t(rate), 512}));
    AudioSource hz(512, 1);
    hz.constant({100});
    lfo.connectInport(0, &hz.port);
    lfo.attach(nullptr);
    lfo.processFunction()(contextOf(512, rate));
    const AudioBuffer& out = outputOf(lfo);
    EXPECT_NEAR(sampleOf(out, 0, 0), 1.0f / 240, 1e-7f);
    EXPECT_NEAR(sampleOf(out, 119, 0), 0.5f, 1e-5f);
    float top = 0;
    for (std::int32_t i = 0; i < 512; ++i)
        top = std::max(top, sampleOf(out, i, 0));
    EXPECT_LT(top, 1.0f + 1.0f / 240 + 1e-5f);
    // Back down after 1/100 s, give or take the one step past the top.
    EXPECT_LE(std::fabs(sampleOf(out, 479, 0)), 2.0f / 240 + 1e-5f);
}

} // namespace
} // namespace engine::lfo_atoms_test
