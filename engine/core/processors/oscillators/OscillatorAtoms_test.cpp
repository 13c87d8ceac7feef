// The oscillator atoms' processors: the parabolic sine's phase arithmetic, the phase-mod
// oscillator and bank, the struck resonator and the classic oscillator's voices, pitch and reset.

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/OscillatorMath.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/oscillators/PhasemodOscillatorAtomProcessor.h"
#include "engine/core/processors/oscillators/PhasemodOscillatorBankAtomProcessor.h"
#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"
#include "engine/core/processors/oscillators/SineResonatorAtomProcessor.h"
#include "engine/core/processors/oscillators/SurgeClassicOscillatorAtomProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace engine::oscillator_atoms_test {
namespace {

using namespace testsupport;
using oscillator::parabolicSine;
using oscillator::phaseStep;

// A 32-bit phase spans one cycle, so at this rate one hertz is 2^32 / 48000 = 89478.485 phase
// units a frame, and 1000 Hz steps by 89478485 once the fraction is dropped.
constexpr double rate = 48000;

// The block size is the longest slice a test may render; the tests' audio sources hold that many
// frames too, so a longer run needs both raised together.
ProcessorCreationRecord monoRecord(std::initializer_list<PortKind> inputs, std::int32_t block = 64,
                                   PortKind output = PortKind::audioMono)
{
    return recordOf(inputs, {output}, 0, {std::int32_t(rate), block});
}

TEST(PhaseStep, WrapsEveryFrequencyOntoTheCircle)
{
    const double perHz = 4294967296.0 / rate;
    // Whole turns drop out and negatives wrap: 36000 Hz is three quarters of a turn, the same step
    // as -12000 Hz, and 145000 Hz is three turns plus 1000 Hz. At 1e30 doubles are spaced far
    // wider than 2^32, so the scaled and the plain value are both whole turns and must agree.
    struct Case
    {
        double hz;
        std::uint32_t step;
    } cases[] = {
        {1000, 89478485u},       {-1000, std::uint32_t(-89478485)},
        {24000, 0x80000000u},    {36000, 0xC0000000u},
        {-12000, 0xC0000000u},   {48000 * 3 + 1000, 89478485u},
        {1e30, phaseStep(1e30)}, {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(phaseStep(c.hz * perHz), c.step) << c.hz;
    // Values with no place on the circle give a zero step, so the phase stands still.
    EXPECT_EQ(phaseStep(std::nan("")), 0u);
    EXPECT_EQ(phaseStep(INFINITY), 0u);
}

TEST(SineOscillator, StepsByTheTruncatedIncrementFromPhaseZero)
{
    // The refinement may alter only the output's shape, so both settings must pass the same phase
    // checks.
    for (const bool highQuality : {false, true}) {
        SineOscillatorProcessor sine(monoRecord({PortKind::audioMono}), {}, highQuality);
        AudioSource frequency(64, 1);
        frequency.constant({1000});
        sine.connectInport(0, &frequency.port);
        sine.attach(nullptr);
        sine.processFunction()(contextOf(48, rate));
        const AudioBuffer& out = outputOf(sine);
        EXPECT_EQ(out.stride, 1);
        // The first frame is output before the phase advances, hence an exact zero.
        EXPECT_EQ(sampleOf(out, 0, 0), 0.0f);
        // 48 truncated steps come to 4294967280, 16 short of a full turn. An increment that kept
        // its fraction would have come round to 0.
        EXPECT_EQ(sine.phase(), std::uint32_t(48ull * 89478485ull));
        // The crest: 12 frames is a quarter cycle less a little.
        float peak = 0;
        for (std::int32_t i = 0; i < 48; ++i)
            peak = std::max(peak, sampleOf(out, i, 0));
        EXPECT_NEAR(peak, 1.0f, 1e-3f);
    }
}

TEST(SineOscillator, MessageZeroSwitchesTheRoutineAndASignalStepsPerFrame)
{
    SineOscillatorProcessor sine(monoRecord({PortKind::audioMono}, 64, PortKind::audioStereo));
    AudioSource frequency(64, 1);
    // The frequency drops to zero inside the slice, so a routine that read it once per slice would
    // keep turning and miss the expected phase.
    frequency.fill([](std::int32_t i, std::int32_t) { return i < 2 ? 12000.0f : 0.0f; });
    sine.connectInport(0, &frequency.port);
    sine.attach(nullptr);
    // Kept from before the message, because the attribute swaps the routine: callers have to fetch
    // the function again after applying it.
    const ProcessFunction plain = sine.processFunction();
    std::unique_ptr<Arguments> on(Arguments::withBool(true));
    sine.applyAttribute(SineOscillatorProcessor::setHighQuality, on.get());
    EXPECT_TRUE(sine.highQuality());
    EXPECT_NE(sine.processFunction(), plain);
    sine.processFunction()(contextOf(8, rate));
    const AudioBuffer& out = outputOf(sine);
    // Two quarter steps reach the half cycle, then the phase stands; both channels carry it.
    EXPECT_EQ(sine.phase(), 0x80000000u);
    // Frame 1 is output after one quarter step, at phase 0x40000000, the crest.
    EXPECT_NEAR(sampleOf(out, 1, 0), 1.0f, 1e-6f);
    EXPECT_EQ(sampleOf(out, 1, 1), sampleOf(out, 1, 0));
    // From frame 2 on the phase is held at the half cycle, so later frames repeat that sample
    // exactly.
    EXPECT_EQ(sampleOf(out, 7, 0), sampleOf(out, 2, 0));
}

TEST(PhasemodOscillator, ModulationInCyclesMovesThePhase)
{
    // With the frequency at zero the output depends on the modulation alone: a quarter cycle is
    // the crest, a whole cycle returns to zero, and -0.25 lands on the same trough as 0.75.
    struct Case
    {
        float modulation, expected;
    } cases[] = {{0.25f, 1.0f}, {1.0f, 0.0f}, {0.75f, -1.0f}, {-0.25f, -1.0f}};
    for (const Case& c : cases) {
        PhasemodOscillatorAtomProcessor osc(
            monoRecord({PortKind::audioMono, PortKind::audioMono}, 64, PortKind::audioStereo));
        AudioSource frequency(64, 1), modulation(64, 1);
        frequency.constant({0});
        modulation.constant({c.modulation});
        osc.connectInport(0, &frequency.port);
        osc.connectInport(1, &modulation.port);
        osc.attach(nullptr);
        // 37 is odd, so the last frame falls outside any grouping of frames by two, four or eight;
        // frames 0, 17 and 36 sample the start, middle and end.
        osc.processFunction()(contextOf(37, rate));
        for (std::int32_t i : {0, 17, 36})
            for (std::int32_t ch : {0, 1})
                EXPECT_NEAR(sampleOf(outputOf(osc), i, ch), c.expected, 1e-6f)
                    << c.modulation << " frame " << i;
    }
}

TEST(PhasemodOscillator, OddSlicesJoinUpWithOneLongSlice)
{
    // Each call builds a fresh oscillator from phase zero and returns only the phase it ends on,
    // which shows whether state carries over between slices.
    const auto run = [](std::initializer_list<std::int32_t> slices) {
        PhasemodOscillatorAtomProcessor osc(monoRecord({PortKind::audioMono, PortKind::audioMono}));
        AudioSource frequency(64, 1), modulation(64, 1);
        frequency.constant({440});
        modulation.constant({0});
        osc.connectInport(0, &frequency.port);
        osc.connectInport(1, &modulation.port);
        osc.attach(nullptr);
        for (std::int32_t n : slices)
            osc.processFunction()(contextOf(n, rate));
        return osc.phase();
    };
    EXPECT_EQ(run({33, 31}), run({64}));
}

// Wires a four-operator bank: inport 0 is the additional input, and operator k takes its frequency
// at 1 + 2k and its amplitude at 2 + 2k. The ports are connected by address, so the sources must
// stay where they are while the bank runs.
struct BankFixture
{
    explicit BankFixture(const OperatorMatrix& matrix = {})
        : bank(recordOf({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                         PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                         PortKind::audioMono},
                        {PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                        0, {std::int32_t(rate), 64}),
               {}, matrix)
    {
        // A ramp, so that reading it a frame early or late changes the result. It is connected
        // under the zero matrix as well, where it must have no effect.
        additional.fill([](std::int32_t i, std::int32_t) { return 0.01f * float(i); });
        bank.connectInport(0, &additional.port);
        for (std::int32_t k = 0; k < 4; ++k) {
            // Operators run at 100, 200, 300 and 400 Hz, so outputs taken from the wrong operator
            // do not match.
            frequency[k].constant({float(100 * (k + 1))});
            amplitude[k].constant({1});
            bank.connectInport(1 + 2 * k, &frequency[k].port);
            bank.connectInport(2 + 2 * k, &amplitude[k].port);
        }
        bank.attach(nullptr);
    }
    PhasemodOscillatorBankAtomProcessor bank;
    AudioSource additional{64, 1};
    AudioSource frequency[4] = {{64, 1}, {64, 1}, {64, 1}, {64, 1}};
    AudioSource amplitude[4] = {{64, 1}, {64, 1}, {64, 1}, {64, 1}};
};

TEST(PhasemodOscillatorBank, AZeroMatrixGivesPlainSinesAndRowFourRoutesTheExtraInput)
{
    BankFixture zero;
    zero.bank.processFunction()(contextOf(64, rate));
    for (std::int32_t k = 0; k < 4; ++k) {
        // The product is formed in float because the comparison below is exact. For 200 Hz float
        // gives 17895696, whereas double would give 17895697, and the error would grow with each
        // frame.
        const std::uint32_t step = phaseStep(double(float(100 * (k + 1)) * float(4294967296.0 / rate)));
        // The factor i + 1 means the bank advances its phase before it outputs, unlike the sine
        // oscillator, whose first frame is at phase zero. The unsigned product wraps as the phase
        // does.
        for (std::int32_t i : {0, 31, 63})
            EXPECT_EQ(sampleOf(outputOf(zero.bank, k), i, 0),
                      parabolicSine(std::int32_t(step * std::uint32_t(i + 1))))
                << k << " " << i;
    }

    BankFixture routed;
    // The message is the row index followed by that row's four weights, one per operator.
    std::unique_ptr<Arguments> row(Arguments::withInt32(4));
    for (float m : {1.0f, 0.0f, 0.0f, 0.0f})
        row->appendFloat(m);
    routed.bank.applyAttribute(PhasemodOscillatorBankAtomProcessor::setMatrixRow, row.get());
    // Rows run from 0 to 4, so row 5 lies past the end. Its nines must leave the stored weight and
    // the outputs checked below untouched.
    std::unique_ptr<Arguments> badRow(Arguments::withInt32(5));
    for (float m : {9.0f, 9.0f, 9.0f, 9.0f})
        badRow->appendFloat(m);
    routed.bank.applyAttribute(PhasemodOscillatorBankAtomProcessor::setMatrixRow, badRow.get());
    // The matrix is flat with four entries a row, so row 4 starts at index 16.
    EXPECT_EQ(routed.bank.matrix()[16], 1.0f);
    routed.bank.processFunction()(contextOf(64, rate));
    const std::uint32_t step = phaseStep(double(100.0f * float(4294967296.0 / rate)));
    for (std::int32_t i : {10, 63}) {
        // 1073741824 is a quarter of 2^32, so an input of 1 at weight 1 shifts the phase by a
        // quarter cycle; at frame 10 the input 0.1 shifts it by 0.025 of a cycle. The input is
        // taken at frame i itself, although the carrier has already advanced i + 1 steps.
        const std::uint32_t shifted =
            step * std::uint32_t(i + 1) + phaseStep(double(0.01f * float(i)) * 1073741824.0);
        EXPECT_EQ(sampleOf(outputOf(routed.bank, 0), i, 0), parabolicSine(std::int32_t(shifted))) << i;
        // Operator 1 has weight zero in the row, so it must match the unrouted bank bit for bit.
        EXPECT_EQ(sampleOf(outputOf(routed.bank, 1), i, 0), sampleOf(outputOf(zero.bank, 1), i, 0));
    }
}

// Connects a resonator at 1000 Hz with a constant decay time. Its audio sources hold 480 frames,
// which bounds the block size.
struct ResonatorFixture
{
    ResonatorFixture(float decaySeconds, std::int32_t block = 480)
        : resonator(recordOf({PortKind::floatValue, PortKind::audioMono, PortKind::audioMono},
                             {PortKind::audioMono}, 0, {std::int32_t(rate), block}))
    {
        frequency.constant({1000});
        decay.constant({decaySeconds});
        resonator.connectInport(0, &strikes.port);
        resonator.connectInport(1, &frequency.port);
        resonator.connectInport(2, &decay.port);
        resonator.attach(nullptr);
    }
    ParameterSource<FloatEvent> strikes{PortKind::floatValue};
    AudioSource frequency{480, 1}, decay{480, 1};
    SineResonatorAtomProcessor resonator;
};

TEST(SineResonator, AStrikeSoundsFromTheNextFrameAndFallsFortyDecibelsOverTheDecay)
{
    ResonatorFixture f(1.0f);
    f.strikes.events({{atFrame(10), 0.5f}});
    f.resonator.processFunction()(contextOf(480, rate));
    const AudioBuffer& out = outputOf(f.resonator);
    // Frame 10 itself is still silent: a strike takes effect on the frame after its own.
    for (std::int32_t i = 0; i <= 10; ++i)
        EXPECT_EQ(sampleOf(out, i, 0), 0.0f) << i;
    EXPECT_NEAR(sampleOf(out, 11, 0), 0.5f, 0.01f) << "the crest";
    // One second after the strike.
    f.strikes.events({});
    // The first slice and these 99 make 48000 frames. The 11 that follow end on frame 48010,
    // exactly one second after the strike at frame 10, where 40 dB down from 0.5 is 0.005.
    for (std::int32_t slice = 1; slice < 100; ++slice)
        f.resonator.processFunction()(contextOf(480, rate));
    f.resonator.processFunction()(contextOf(11, rate));
    // (within the float coefficient's rounding, compounded over 48000 frames)
    EXPECT_NEAR(f.resonator.amplitude(), 0.005f, 0.005f * 5e-3f);
    // Left alone it ends as the constant zero.
    for (std::int32_t slice = 0; slice < 300; ++slice)
        f.resonator.processFunction()(contextOf(480, rate));
    // Three more seconds of decay alone would leave about 5e-9, not zero. Exact zero and stride 0
    // therefore show that the resonator cuts the tail off and reports a constant output.
    EXPECT_EQ(outputOf(f.resonator).stride, 0);
    EXPECT_EQ(f.resonator.amplitude(), 0.0f);
}

TEST(SineResonator, StrikesAtTheLastFrameSetTheAmplitudeAndAZeroDecaySilencesTheNextFrame)
{
    ResonatorFixture f(0.0f, 64);
    // Two strikes on one frame do not add up: the later one replaces the earlier, giving 0.75 and
    // not 1. Being on the last frame, it is still undecayed when the slice ends.
    f.strikes.events({{atFrame(63), 0.25f}, {atFrame(63), 0.75f}});
    f.resonator.processFunction()(contextOf(64, rate));
    EXPECT_EQ(f.resonator.amplitude(), 0.75f);
    f.strikes.events({{atFrame(2), 1.0f}});
    f.resonator.processFunction()(contextOf(64, rate));
    // The strike at frame 2 sounds for frame 3 alone, since a decay of zero takes the amplitude
    // away before frame 4.
    EXPECT_NE(sampleOf(outputOf(f.resonator), 3, 0), 0.0f);
    EXPECT_EQ(sampleOf(outputOf(f.resonator), 4, 0), 0.0f);
}

// Wires the classic oscillator as a plain saw with one voice. The reset source is left
// unconnected, so a test that wants resets connects it to inport 8 itself.
struct ClassicFixture
{
    explicit ClassicFixture(float pitch, std::int32_t block = 64)
        : osc(recordOf({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                        PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter,
                        PortKind::trigger},
                       {PortKind::audioStereo}, 0, {std::int32_t(rate), block}))
    {
        set(pitchIn, pitch);
        set(shape, 0);
        set(width1, 0.5f);
        set(width2, 0.5f);
        set(sub, 0);
        set(sync, 0);
        set(detune, 0);
        // The position in this array is the inport number, so the order must follow the record's.
        AudioSource* sources[] = {&pitchIn, &shape, &width1, &width2, &sub, &sync, &detune};
        for (std::int32_t i = 0; i < 7; ++i)
            osc.connectInport(i, &sources[i]->port);
        osc.connectInport(7, &unison.port);
        voices(1);
        osc.attach(nullptr);
    }
    static void set(AudioSource& source, float value) { source.constant({value}); }
    // Replaces the previous count; the oscillator takes it up in the next slice, so a run has to
    // follow before the count is read back.
    void voices(std::int32_t count) { unison.events({{carriedEventTime, count}}); }
    void run(std::int32_t frames) { osc.processFunction()(contextOf(frames, rate)); }

    SurgeClassicOscillatorAtomProcessor osc;
    AudioSource pitchIn{64, 1}, shape{64, 1}, width1{64, 1}, width2{64, 1}, sub{64, 1}, sync{64, 1},
        detune{64, 1};
    IntSource unison{PortKind::intParameter};
    ParameterSource<Event> resets{PortKind::trigger};
};

TEST(ClassicOscillator, UnisonCountsAreClampedToOneToSixteen)
{
    struct Case
    {
        std::int32_t requested, voices;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {7, 7}, {16, 16}, {40, 16}};
    for (const Case& c : cases) {
        ClassicFixture f(60);
        f.voices(c.requested);
        f.run(64);
        EXPECT_EQ(f.osc.oscillator().voiceCount(), c.voices) << c.requested;
    }
}

TEST(ClassicOscillator, PitchIsClampedAndTheTablesAreNeverReadOutside)
{
    struct Case
    {
        // Only the top is clamped. A pitch of -1000 is kept as given, and it is the table reads
        // that must stay in range.
        float pitch, played;
    } cases[] = {{200, 148}, {148, 148}, {60, 60}, {-1000, -1000}};
    for (const Case& c : cases) {
        ClassicFixture f(c.pitch);
        f.run(64);
        // The second block starts from the steps the first one wrote ahead, so the carried state
        // is covered too.
        f.run(64);
        EXPECT_EQ(f.osc.oscillator().pitch(), c.played);
        // At pitch 148 the period is about 1.14 frames; an unclamped 200 would give about 0.06,
        // many edges per frame.
        EXPECT_GE(f.osc.oscillator().period(), 1.0);
        for (std::int32_t i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(sampleOf(outputOf(f.osc), i, 0))) << c.pitch;
    }
}

TEST(ClassicOscillator, UnisonVoicesSpreadOverTheStereoField)
{
    ClassicFixture f(60);
    f.voices(3);
    f.run(64);
    const OscSuper& o = f.osc.oscillator();
    // Side 0 is left. Voice 0 sits fully right, voice 1 in the centre and voice 2 fully left, an
    // outer voice having gain 2 on its one side.
    EXPECT_EQ(o.voiceGain(0, 0), 0.0f);
    EXPECT_EQ(o.voiceGain(0, 1), 2.0f);
    EXPECT_EQ(o.voiceGain(1, 0), 1.0f);
    EXPECT_EQ(o.voiceGain(2, 0), 2.0f);
    EXPECT_EQ(o.voiceGain(2, 1), 0.0f);
}

TEST(ClassicOscillator, AResetPutsEveryVoicesNextEdgeAtItsFrame)
{
    for (const bool reset : {false, true}) {
        ClassicFixture f(60);
        f.voices(4);
        f.osc.connectInport(8, &f.resets.port);
        // A block without resets first, so the voices are already running at their random phases
        // when the reset arrives.
        f.run(64);
        // Of two resets in a block the later frame counts, so 20 and not 5 is the start checked
        // below. The list type is spelled out because a bare braced list cannot be an operand of
        // the conditional.
        f.resets.events(reset ? std::initializer_list<Event>{{atFrame(5)}, {atFrame(20)}}
                              : std::initializer_list<Event>{});
        f.run(64);
        const OscSuper& o = f.osc.oscillator();
        // With the voices at one pitch, a common start keeps them together.
        bool together = true;
        for (std::int32_t v = 1; v < 4; ++v)
            together = together && std::fabs(o.edgePosition(v) - o.edgePosition(0)) < 1e-9;
        EXPECT_EQ(together, reset);
        if (reset) {
            // The first edge at frame 20, then half periods (widths 0.5): the next edge lies past the
            // block by 20 frames, a multiple of half a period, less the block.
            const double halfPeriod = o.period() / 2;
            // The position is in periods from the next block's start; this turns it into frames
            // since the reset. At note 60 half a period is about 91.73 frames, so an edge 47.73
            // frames into the next block gives 47.73 + 44 = 91.73.
            const double next = o.edgePosition(0) * o.period() + 64 - 20;
            // std::remainder rounds to the nearest multiple, so a value just below one gives a
            // tiny negative number, where fmod would give nearly a whole half period.
            EXPECT_NEAR(std::remainder(next, halfPeriod), 0.0, 1e-6) << next;
        }
    }
}

} // namespace
} // namespace engine::oscillator_atoms_test
