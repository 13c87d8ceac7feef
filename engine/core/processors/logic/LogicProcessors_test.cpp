// Not and Select on bit masks and on ordinary signals.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/logic/LogicProcessors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace engine::logic_test {
namespace {

using namespace engine;
using namespace engine::testsupport;

constexpr std::uint32_t allSet = 0xFFFFFFFFu;

// Results are compared as integers because the all-set mask is a NaN when read as a float, and a
// NaN equals nothing, not even itself.
std::uint32_t bitsAt(const AudioBuffer& b, std::int32_t frame, std::int32_t channel)
{
    return std::bit_cast<std::uint32_t>(sampleOf(b, frame, channel));
}

TEST(NotAtom, ComplementsEveryBit)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo, PortKind::audioQuad}) {
        const std::int32_t channels = audioChannels(kind);
        NotAtomProcessor p(recordOf({kind}, {kind}, 0, {44100, 64}), {});
        AudioSource in(64, channels);
        p.connectInport(0, &in.port);
        p.attach(nullptr);

        // Alternating true and false masks, and an ordinary value.
        in.fill([](std::int32_t t, std::int32_t c) {
            return t == 5 ? 1.0f : std::bit_cast<float>((t + c) % 2 ? allSet : 0u);
        });
        // 33 of the 64 frames make 33, 66 or 132 floats, so the mono and stereo runs end off a
        // multiple of four.
        p.processFunction()(contextOf(33));
        const AudioBuffer& out = outputOf(p);
        EXPECT_EQ(out.stride, channels);
        for (std::int32_t t = 0; t < 33; ++t) {
            for (std::int32_t c = 0; c < channels; ++c) {
                // Frame 5 shows that the bits flip with no test for a mask: 1.0 is 0x3F800000 and
                // has to come out as 0xC07FFFFF.
                const std::uint32_t x =
                    t == 5 ? std::bit_cast<std::uint32_t>(1.0f) : ((t + c) % 2 ? allSet : 0u);
                EXPECT_EQ(bitsAt(out, t, c), ~x) << t << " " << c;
            }
        }

        in.constant({std::bit_cast<float>(allSet), 0.0f, 0.0f, 0.0f});
        // A constant input has to give a constant output, marked by stride 0. The reference out
        // taken above is read again after the second run.
        in.port.buffer()->makeConstant();
        p.processFunction()(contextOf(33));
        EXPECT_EQ(out.stride, 0);
        EXPECT_EQ(bitsAt(out, 0, 0), 0u);
        // Mono has no second channel to read. With more channels, channel 1 held zero bits and so
        // turns all set.
        if (channels > 1) {
            EXPECT_EQ(bitsAt(out, 0, 1), allSet);
        }
    }
}

TEST(SelectAtom, PicksPerLaneByTheSelectorsBits)
{
    SelectAtomProcessor p(recordOf({PortKind::audioStereo, PortKind::audioStereo, PortKind::audioStereo},
                                   {PortKind::audioStereo}, 0, {44100, 64}),
                          {});
    EXPECT_EQ(p.inportCount(), 3);
    // One past the last inport gives null.
    EXPECT_EQ(p.getInport(3), nullptr);
    AudioSource whenFalse(64, 2), whenTrue(64, 2), selector(64, 2);
    whenFalse.fill([](std::int32_t t, std::int32_t c) { return float(t + 10 * c); });
    whenTrue.constant({-1.0f, -2.0f});
    // A selector that alternates true and false per sample.
    selector.fill([](std::int32_t t, std::int32_t) { return std::bit_cast<float>(t % 2 ? allSet : 0u); });
    p.connectInport(0, &whenFalse.port);
    p.connectInport(1, &whenTrue.port);
    p.connectInport(2, &selector.port);
    p.attach(nullptr);
    p.processFunction()(contextOf(20));
    const AudioBuffer& out = outputOf(p);
    EXPECT_EQ(out.stride, 2);
    for (std::int32_t t = 0; t < 20; ++t) {
        // Odd frames have the selector set: frame 5 gives -1 and -2, while frame 4 keeps 4 and 14.
        EXPECT_EQ(sampleOf(out, t, 0), t % 2 ? -1.0f : float(t)) << t;
        EXPECT_EQ(sampleOf(out, t, 1), t % 2 ? -2.0f : float(t + 10)) << t;
    }

    // A selector that is no mask mixes the bits: 1.0 takes the exponent bits of the when-true value.
    selector.constant({1.0f, 1.0f});
    whenFalse.constant({0.0f, 0.0f});
    // With all three inputs constant, the result is expected in the constant form too.
    p.processFunction()(contextOf(20));
    EXPECT_EQ(out.stride, 0);
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    // The when-false value is zero, so only b AND m remains: 0xBF800000 AND 0x3F800000 is
    // 0x3F800000. The sign bit drops out because the selector's is clear.
    EXPECT_EQ(bitsAt(out, 0, 0), std::bit_cast<std::uint32_t>(-1.0f) & one);
}

} // namespace
} // namespace engine::logic_test
