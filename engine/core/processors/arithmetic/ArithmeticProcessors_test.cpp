/*
 * Runs the addition, multiplication and lossy integrator processors through their process
 * functions, as a graph would, and compares single samples with values worked out by hand. Sources
 * are connected once and then refilled or made constant between slices. This also covers the
 * switch between constant and signal output, and state that carries from one slice to the next.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/arithmetic/AdditionProcessor22.h"
#include "engine/core/processors/arithmetic/LossyIntegratorProcessor.h"
#include "engine/core/processors/arithmetic/MultiplicationProcessor21.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace engine {
namespace {

using namespace testsupport;

TEST(Addition, SumsSignalsAndKeepsConstantsConstant)
{
    AdditionProcessor22 add(
        recordOf({PortKind::audioStereo, PortKind::audioStereo}, {PortKind::audioStereo}));
    AudioSource a(64, 2), b(64, 2);
    add.connectInport(0, &a.port);
    add.connectInport(1, &b.port);
    a.constant({1.5f, -2});
    b.constant({0.25f, 4});
    add.getProcessFunction()(contextOf(64));
    const AudioBuffer& out = outputOf(add);
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleOf(out, 0, 0), 1.75f);
    EXPECT_EQ(sampleOf(out, 0, 1), 2.0f);

    // Only b becomes a signal while a stays constant, so the sum must be written out per frame.
    // The last of the 37 frames holds 36 × 2 = 72 and 73 from b, plus 1.5 and -2 from a.
    b.fill([](std::int32_t i, std::int32_t c) { return float(i * 2 + c); });
    add.getProcessFunction()(contextOf(37));
    EXPECT_EQ(out.stride, 2);
    EXPECT_EQ(sampleOf(out, 36, 0), 1.5f + 72);
    EXPECT_EQ(sampleOf(out, 36, 1), -2.0f + 73);

    add.connectInport(0, nullptr); // silence
    add.getProcessFunction()(contextOf(37));
    EXPECT_EQ(sampleOf(out, 10, 1), 21.0f);
}

// Frame 3 of channel 1 is 103 and its gain is 0.5 × 3 = 1.5, giving 154.5. With the gain at
// constant zero, the whole stored constant must be zero, not just its first frame.
TEST(Multiplication, ScalesEachFrameAndZeroGainIsConstantZero)
{
    MultiplicationProcessor21 multiply(
        recordOf({PortKind::audioStereo, PortKind::audioMono}, {PortKind::audioStereo}));
    AudioSource signal(64, 2), gain(64, 1);
    multiply.connectInport(0, &signal.port);
    multiply.connectInport(1, &gain.port);
    signal.fill([](std::int32_t i, std::int32_t c) { return float(i + 100 * c); });
    gain.fill([](std::int32_t i, std::int32_t) { return 0.5f * float(i); });
    multiply.getProcessFunction()(contextOf(64));
    const AudioBuffer& out = outputOf(multiply);
    EXPECT_EQ(out.stride, 2);
    EXPECT_EQ(sampleOf(out, 3, 1), 103 * 1.5f);

    gain.constant({0});
    multiply.getProcessFunction()(contextOf(64));
    EXPECT_TRUE(out.isConstant());
    for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
        EXPECT_EQ(out.data()[i], 0.0f);
}

// The same kind on both sides makes input and output channel counts agree. The processor's own
// rate is rate << rateShift.
ProcessorCreationRecord integratorRecord(PortKind kind, std::int32_t rate, std::int32_t rateShift)
{
    return recordOf({kind}, {kind}, rateShift, {rate, 1024});
}

// An impulse decays as c^n on every channel, for every channel count; c = (1 - 40 / R)² at the
// processor's rate.
TEST(LossyIntegrator, AnImpulseDecaysByTheCoefficient)
{
    // A shift of 1 turns 48000 into 96000, so these cases also show that the coefficient follows
    // the shifted rate.
    const struct
    {
        PortKind kind;
        std::int32_t rate;
        std::int32_t shift;
    } cases[] = {{PortKind::audioMono, 44100, 0},
                 {PortKind::audioStereo, 48000, 1},
                 {PortKind::audioQuad, 48000, 1},
                 {PortKind::audioQuad, 44100, 0}};
    for (const auto& k : cases) {
        LossyIntegratorProcessor integrator(integratorRecord(k.kind, k.rate, k.shift));
        const std::int32_t channels = audioChannels(k.kind);
        const double r = double(k.rate << k.shift);
        EXPECT_NEAR(integrator.coefficient(), (1 - 40 / r) * (1 - 40 / r), 1e-7) << int(k.kind);
        AudioSource in(2048, channels);
        // Channel c gets an impulse of c + 1, so swapped or mixed channels would give wrong
        // values.
        in.fill([](std::int32_t i, std::int32_t c) { return i == 0 ? float(c + 1) : 0.0f; });
        integrator.connectInport(0, &in.port);
        const double c = integrator.coefficient();
        for (std::int32_t slice = 0; slice < 2; ++slice) { // the state carries over
            integrator.getProcessFunction()(contextOf(1000));
            const AudioBuffer& out = outputOf(integrator);
            ASSERT_EQ(out.stride, channels);
            for (std::int32_t n : {0, 1, 500, 999}) {
                for (std::int32_t ch = 0; ch < channels; ++ch) {
                    // Frame n of the second slice continues the same decay at exponent 1000 + n.
                    // The tolerance scales with the value, as the tail gets small.
                    const double value = (ch + 1) * std::pow(c, slice * 1000 + n);
                    EXPECT_NEAR(sampleOf(out, n, ch), value, 1e-4 * value)
                        << int(k.kind) << " " << n << " " << ch;
                }
            }
            // The second slice has silent input, so whatever it outputs comes from the stored
            // state alone.
            in.fill([](std::int32_t, std::int32_t) { return 0.0f; });
        }
    }
}

// At 44.1 kHz c is about 0.998187, so 1 / (1 - c) is about 551.5, and the input of -2 settles at
// -1103. The 40 slices give 40960 frames, after which the remaining c^n is negligible.
TEST(LossyIntegrator, AConstantSettlesAtItsValueOverOneMinusTheCoefficient)
{
    LossyIntegratorProcessor integrator(integratorRecord(PortKind::audioStereo, 44100, 0));
    AudioSource in(1024, 2);
    in.constant({1, -2});
    integrator.connectInport(0, &in.port);
    for (std::int32_t slice = 0; slice < 40; ++slice)
        integrator.getProcessFunction()(contextOf(1024));
    EXPECT_NEAR(integrator.state(0), 551.5, 0.1);
    EXPECT_NEAR(integrator.state(1), -1103.0, 0.2);
}

} // namespace
} // namespace engine
