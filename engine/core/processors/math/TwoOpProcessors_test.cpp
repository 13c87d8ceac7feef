// The two-input atom family against a plain scalar loop: every member in every layout, with
// constant and signal operands, over slice lengths around the vector width.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/logic/LogicProcessors.h"
#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace engine::twoop_test {
namespace {

using namespace engine;
using namespace engine::testsupport;

// Capacity of the operands and the longest slice tested.
constexpr std::int32_t blockSize = 1024;

float fromBits(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}
std::uint32_t bitsOf(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}

// Exact asks for identical bits. Reciprocal allows the error of an approximate 1/b, which division
// is built on.
enum class Compare { Exact, Reciprocal };

// One row of the family table: how to build the processor, and the scalar function its output is
// checked against.
struct Member
{
    const char* name;
    std::function<std::unique_ptr<ScalarCapableTwoOpAtomProcessor>(const ProcessorCreationRecord&,
                                                                   TwoOpSettings)>
        make;
    std::function<float(float, float)> f;
    Compare compare = Compare::Exact;
};

// Wraps the constructor of P in a function that returns the base type, so processors of different
// classes fit in one table.
template <class P> auto maker()
{
    return [](const ProcessorCreationRecord& record, TwoOpSettings settings) {
        return std::unique_ptr<ScalarCapableTwoOpAtomProcessor>(new P(record, {}, settings));
    };
}

// The scalar functions for min and max are written as the same comparisons the processors promise,
// so a NaN operand gives b here too; std::min would not match in both orders. For divide, the
// function only supplies the expected value in a failure message, as agrees() works out the
// quotient in double.
const Member members[] = {
    {"add", maker<AddProcessor>(), [](float a, float b) { return a + b; }},
    {"subtract", maker<SubtractProcessor>(), [](float a, float b) { return a - b; }},
    {"multiply", maker<MultiplyProcessor>(), [](float a, float b) { return a * b; }},
    {"divide", maker<DivideAtomProcessor>(), [](float a, float b) { return a / b; }, Compare::Reciprocal},
    {"min", maker<MinProcessor>(), [](float a, float b) { return a < b ? a : b; }},
    {"max", maker<MaxProcessor>(), [](float a, float b) { return a > b ? a : b; }},
    {"and", maker<AndAtomProcessor>(), [](float a, float b) { return fromBits(bitsOf(a) & bitsOf(b)); }},
    {"or", maker<OrAtomProcessor>(), [](float a, float b) { return fromBits(bitsOf(a) | bitsOf(b)); }},
    {"xor", maker<XorAtomProcessor>(), [](float a, float b) { return fromBits(bitsOf(a) ^ bitsOf(b)); }},
};

// Output channels, the second input's channels, and the second-input-is-scalar setting.
struct Layout
{
    const char* name;
    PortKind output;
    std::int32_t secondChannels;
    bool secondIsScalar;
};

// The third row is the one where the second input has fewer channels than the output, which is
// what the scalar setting is for.
const Layout layouts[] = {
    {"mono", PortKind::audioMono, 1, false},
    {"stereo", PortKind::audioStereo, 2, false},
    {"stereo with scalar second", PortKind::audioStereo, 1, true},
    {"quad", PortKind::audioQuad, 4, false},
};

// Whether `actual` is what the member gives for (a, b).
::testing::AssertionResult agrees(const Member& m, float actual, float a, float b)
{
    const float expected = m.f(a, b);
    if (m.compare == Compare::Reciprocal) {
        // a x r(b) with r within 1.5 x 2^-12 of 1/b, and one rounding of the product.
        const double exact = double(a) / double(b);
        // For 1 / 4 this accepts 0.25 give or take about 9.2e-5. The second term, 2^-23, covers
        // the rounding of the product.
        if (std::fabs(actual - exact) <= std::fabs(exact) * (1.5 / 4096 + 1.0 / (1 << 23)))
            return ::testing::AssertionSuccess();
    } else if (bitsOf(actual) == bitsOf(expected)) {
        // Bits are compared because the bitwise members can produce NaN patterns, which == would
        // reject, and because == would let -0 pass for 0.
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << m.name << "(" << a << ", " << b << ") gave " << actual << ", expected " << expected;
}

// A random input for one test case, either one constant frame or a full block of signal, together
// with a way to read back what the processor was given.
struct Operand
{
    AudioSource source;
    bool constant;

    Operand(std::int32_t channels, bool constant, std::mt19937& random, bool divisor)
        : source(blockSize, channels), constant(constant)
    {
        std::uniform_real_distribution<float> value(-2, 2);
        const auto draw = [&] {
            // Moves divisors away from zero by 0.25, keeping the sign: 0.1 becomes 0.35 and -0.1
            // becomes -0.35. Their magnitude is then at least 0.25, so quotients stay finite and
            // within 8.
            const float v = value(random);
            return divisor && std::fabs(v) < 0.25f ? v + (v < 0 ? -0.25f : 0.25f) : v;
        };
        if (constant) {
            // Four values are drawn whatever the channel count, so channels of a constant can
            // differ and a mix-up between them shows.
            const float frame[4] = {draw(), draw(), draw(), draw()};
            source.constant({frame[0], frame[1], frame[2], frame[3]});
            source.port.buffer()->makeConstant(); // replicated by its own channel count
        } else {
            source.fill([&](std::int32_t, std::int32_t) { return draw(); });
        }
    }
    // The operand's value at a frame and channel; a one-channel operand has one value per frame.
    float at(std::int32_t frame, std::int32_t channel) const
    {
        // A constant is read from frame 0 whatever frame is asked for. A stereo signal at frame 3,
        // channel 1 is float 3 x 2 + 1 = 7, and a one-channel operand ignores the channel, which
        // is how a scalar second input reaches both output channels.
        const AudioBuffer& b = *source.port.buffer();
        return b.data()[(constant ? 0 : frame * b.channels) + (b.channels == 1 ? 0 : channel)];
    }
};

TEST(TwoOpFamily, EveryMemberAgreesWithAScalarLoopInEveryLayout)
{
    // A fixed seed, so a failing case comes back on the next run.
    std::mt19937 random(72);
    for (const Member& m : members) {
        for (const Layout& layout : layouts) {
            const std::int32_t channels = audioChannels(layout.output);
            // Two bits, the first making operand a constant and the second operand b: 0 is two
            // signals, 3 is two constants.
            for (int forms = 0; forms < 4; ++forms) {
                // A single frame, the lengths just around 32 where a vector loop hands over to its
                // remainder, and the full block.
                for (const std::int32_t frames : {1, 31, 32, 33, 1024}) {
                    SCOPED_TRACE(std::string(m.name) + ", " + layout.name + ", forms " +
                                 std::to_string(forms) + ", " + std::to_string(frames) + " frames");
                    Operand a(channels, forms & 1, random, false);
                    // Only division needs its second operand kept away from zero.
                    Operand b(layout.secondChannels, forms & 2, random, m.compare == Compare::Reciprocal);
                    const PortKind secondKind = layout.secondChannels == 1   ? PortKind::audioMono
                                                : layout.secondChannels == 2 ? PortKind::audioStereo
                                                                             : PortKind::audioQuad;
                    auto p =
                        m.make(recordOf({layout.output, secondKind}, {layout.output}, 0, {44100, blockSize}),
                               {layout.secondIsScalar});
                    p->connectInport(0, &a.source.port);
                    p->connectInport(1, &b.source.port);
                    p->attach(nullptr);
                    p->processFunction()(contextOf(frames));

                    const AudioBuffer& out = outputOf(*p);
                    const bool constant = a.constant && b.constant;
                    ASSERT_EQ(out.channels, channels);
                    // The output is constant exactly when both operands are. One signal operand is
                    // enough to give a full-stride output.
                    ASSERT_EQ(out.stride, constant ? 0 : channels);
                    if (constant) {
                        // A constant output repeats its frame over the first eight floats, so for
                        // stereo they hold channels 0, 1, 0, 1 and so on. This holds for a slice
                        // of one frame as well.
                        for (std::int32_t i = 0; i < 8; ++i)
                            ASSERT_TRUE(
                                agrees(m, out.data()[i], a.at(0, i % channels), b.at(0, i % channels)))
                                << "float " << i;
                        // With stride 0 there are no further frames to compare.
                        continue;
                    }
                    for (std::int32_t t = 0; t < frames; ++t) {
                        for (std::int32_t c = 0; c < channels; ++c)
                            ASSERT_TRUE(agrees(m, sampleOf(out, t, c), a.at(t, c), b.at(t, c)))
                                << "frame " << t << " channel " << c;
                    }
                }
            }
        }
    }
}

// A mono two-input processor over (a, b) signals of one value each.
float monoResult(const Member& m, float a, float b, bool stereo = false)
{
    // In stereo both operands have two channels and the settings stay at their default, so this
    // takes the plain stereo kernel and not the one for a scalar second input.
    const PortKind kind = stereo ? PortKind::audioStereo : PortKind::audioMono;
    AudioSource x(blockSize, stereo ? 2 : 1), y(blockSize, stereo ? 2 : 1);
    x.fill([&](std::int32_t, std::int32_t) { return a; });
    y.fill([&](std::int32_t, std::int32_t) { return b; });
    auto p = m.make(recordOf({kind, kind}, {kind}, 0, {44100, blockSize}), {});
    p->connectInport(0, &x.port);
    p->connectInport(1, &y.port);
    p->attach(nullptr);
    p->processFunction()(contextOf(8));
    // Reads past the first four frames and, in stereo, from the second channel, so a kernel that
    // fills just the first lanes would be noticed.
    return sampleOf(outputOf(*p), 5, stereo ? 1 : 0);
}

// Finds a row of the table by name. An unknown name throws, so a misspelt one fails the test
// rather than checking another member.
const Member& member(const std::string& name)
{
    for (const Member& m : members) {
        if (name == m.name)
            return m;
    }
    throw std::logic_error("no member " + name);
}

TEST(TwoOpFamily, MinAndMaxGiveTheSecondInputWhereEitherIsNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a < b ? a : b picks b in both orders: (NaN, 3) gives 3
    // and (3, NaN) gives NaN. The result depends on the operand order, which is why both are
    // checked.
    for (const char* name : {"min", "max"}) {
        for (const bool stereo : {false, true}) {
            EXPECT_EQ(monoResult(member(name), nan, 3.0f, stereo), 3.0f) << name;
            EXPECT_TRUE(std::isnan(monoResult(member(name), 3.0f, nan, stereo))) << name;
        }
    }
}

TEST(TwoOpFamily, BitwiseMembersCombineTrueAndFalseMasks)
{
    // The true mask is a NaN when read as a float, so the results below are compared as bits.
    const float t = fromBits(0xFFFFFFFFu), f = 0.0f;
    struct Row
    {
        const char* name;
        float expected;
    };
    for (const Row& row : {Row{"and", f}, Row{"or", t}, Row{"xor", t}}) {
        for (const bool stereo : {false, true}) {
            // Each pair is tried in both orders, as these functions are symmetric.
            EXPECT_EQ(bitsOf(monoResult(member(row.name), t, f, stereo)), bitsOf(row.expected)) << row.name;
            EXPECT_EQ(bitsOf(monoResult(member(row.name), f, t, stereo)), bitsOf(row.expected)) << row.name;
        }
    }
}

TEST(TwoOpFamily, ConstantOperandsGiveAConstantOutput)
{
    AudioSource a(blockSize, 1), b(blockSize, 1);
    a.constant({0.5f});
    b.constant({0.25f});
    AddProcessor add(recordOf({PortKind::audioMono, PortKind::audioMono}, {PortKind::audioMono}), {});
    add.connectInport(0, &a.port);
    add.connectInport(1, &b.port);
    add.attach(nullptr);
    add.processFunction()(contextOf(64));
    // The reference stays valid for the second slice below, where the same buffer goes from
    // constant to signal.
    const AudioBuffer& out = outputOf(add);
    EXPECT_EQ(out.stride, 0);
    for (std::int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out.data()[i], 0.75f) << i;

    // A constant 0.5 on a signal: the signal plus 0.5 on every frame.
    a.fill([](std::int32_t t, std::int32_t) { return float(t); });
    b.constant({0.5f});
    add.processFunction()(contextOf(64));
    // The processor was not attached again, so the stride must follow the operands from slice to
    // slice: 0 before, 1 now that one of them is a signal.
    EXPECT_EQ(out.stride, 1);
    for (std::int32_t t = 0; t < 64; ++t)
        EXPECT_EQ(sampleOf(out, t, 0), float(t) + 0.5f) << t;
}

TEST(TwoOpFamily, DivideByAConstantUsesTheApproximateReciprocal)
{
    AudioSource a(blockSize, 2), b(blockSize, 1);
    // Counts 1, 2, 3 and so on across both channels, so no numerator is zero and each sample has
    // its own expected quotient.
    a.fill([](std::int32_t t, std::int32_t c) { return float(t * 2 + c + 1); });
    b.constant({4.0f});
    // Runs both division routines: through the scratch buffer with a mono divisor, and through the
    // output itself with a stereo one. They must give the same values.
    for (const bool scalar : {false, true}) {
        DivideAtomProcessor divide(
            recordOf({PortKind::audioStereo, scalar ? PortKind::audioMono : PortKind::audioStereo},
                     {PortKind::audioStereo}, 0, {44100, blockSize}),
            {}, {scalar});
        AudioSource b2(blockSize, 2);
        b2.constant({4.0f, 4.0f});
        divide.connectInport(0, &a.port);
        divide.connectInport(1, scalar ? &b.port : &b2.port);
        divide.attach(nullptr);
        divide.processFunction()(contextOf(40));
        const AudioBuffer& out = outputOf(divide);
        ASSERT_EQ(out.stride, 2);
        // The processor's own estimate of 1 / 4, which may or may not be 0.25 (its exact results
        // differ between processor makers): each quotient is x times that estimate, within the
        // estimate's bound of x / 4.
        const float estimate = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(4.0f)));
        for (std::int32_t t = 0; t < 40; ++t) {
            for (std::int32_t c = 0; c < 2; ++c) {
                const float x = float(t * 2 + c + 1);
                // Exact equality holds because the same estimate is multiplied once, with one
                // rounding. A refinement step in the processor would break it wherever the
                // estimate is not already 0.25.
                EXPECT_EQ(sampleOf(out, t, c), x * estimate) << scalar;
                EXPECT_NEAR(sampleOf(out, t, c), x / 4, x / 4 * (1.5 / 4096 + 1.0 / (1 << 23)));
            }
        }
    }
}

// The routine is fixed when the processor is made: second-input-is-scalar picks the stereo-by-
// scalar routine only for two output channels.
TEST(TwoOpFamily, ScalarSecondInputAppliesToBothChannels)
{
    AudioSource a(blockSize, 2), b(blockSize, 1);
    // The channels have opposite signs while the second input has one value per frame. At frame 3
    // the results are 3 - 300 = -297 and -3 - 300 = -303, so a second input applied to one
    // channel, or read as if interleaved, would show.
    a.fill([](std::int32_t t, std::int32_t c) { return c == 0 ? float(t) : -float(t); });
    b.fill([](std::int32_t t, std::int32_t) { return float(100 * t); });
    SubtractProcessor sub(recordOf({PortKind::audioStereo, PortKind::audioMono}, {PortKind::audioStereo}), {},
                          {true});
    EXPECT_TRUE(sub.secondInputIsScalar());
    sub.connectInport(0, &a.port);
    sub.connectInport(1, &b.port);
    sub.attach(nullptr);
    sub.processFunction()(contextOf(16));
    for (std::int32_t t = 0; t < 16; ++t) {
        EXPECT_EQ(sampleOf(outputOf(sub), t, 0), float(t) - float(100 * t));
        EXPECT_EQ(sampleOf(outputOf(sub), t, 1), -float(t) - float(100 * t));
    }
}

TEST(TwoOpFamily, PortsAndCounts)
{
    // Built with a block size of 64, a rate shift of 2 and a float value as output kind, to check
    // the port layout without processing a slice.
    MaxProcessor max(
        recordOf({PortKind::audioMono, PortKind::audioMono}, {PortKind::floatValue}, 2, {44100, 64}), {});
    EXPECT_EQ(max.inportCount(), 2);
    EXPECT_EQ(max.outportCount(), 1);
    EXPECT_NE(max.getInport(0), nullptr);
    EXPECT_NE(max.getInport(1), nullptr);
    EXPECT_NE(max.getInport(0), max.getInport(1));
    // Port indexes outside the range, above or below, give null instead of failing.
    EXPECT_EQ(max.getInport(2), nullptr);
    EXPECT_EQ(max.getInport(-1), nullptr);
    EXPECT_EQ(max.getOutport(1), nullptr);
    EXPECT_FALSE(max.isInportOptional(0));
    // An output kind that is not audio gives no channels; the capacity follows the rate shift.
    EXPECT_EQ(outputOf(max).channels, 0);
    // The output buffer holds 64 << 2 = 256 frames even though it has no channels.
    EXPECT_EQ(outputOf(max).frames, 64 << 2);
}

} // namespace
} // namespace engine::twoop_test
