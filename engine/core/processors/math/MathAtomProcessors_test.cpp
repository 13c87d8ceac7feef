// The math atoms: the documented examples per atom as tables, the transcendental atoms and the
// domain stages against glibc's double functions over a sweep, and many slices under the
// allocation trap.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/math/MathAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace engine::math_atoms_test {
namespace {

using namespace engine::testsupport;

// Frame capacity of the audio sources made below and the block size put in monoRecord, so the
// first input given to run() may hold at most this many values.
constexpr std::int32_t blockSize = 1024;
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

std::uint32_t bitsOf(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}

// Builds a record with the given number of mono inputs and one mono output. The 48000 matches what
// run() passes in its context.
ProcessorCreationRecord monoRecord(std::int32_t inputs)
{
    PortKindList kinds;
    for (std::int32_t i = 0; i < inputs; ++i)
        kinds.append(PortKind::audioMono);
    ProcessorCreationRecord record;
    makeCreationRecord(record, nullptr, kinds, PortKindList({PortKind::audioMono}), 0, {48000, blockSize});
    return record;
}

// Runs a processor whose inputs are mono signals holding `inputs[k]` frame by frame; returns the
// output's frames.
std::vector<float> run(Processor& p, const std::vector<std::vector<float>>& inputs)
{
    // Sources are held through pointers because the processor is connected to the address of a
    // port, which must not move while the vector grows. A processor can be run again, since a new
    // call connects new sources before it processes.
    std::vector<std::unique_ptr<AudioSource>> sources;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        sources.push_back(std::make_unique<AudioSource>(blockSize, 1));
        sources.back()->fill([&](std::int32_t i, std::int32_t) {
            // Frames past the end of a shorter input read as 0, so inputs may differ in length.
            return i < std::int32_t(inputs[k].size()) ? inputs[k][std::size_t(i)] : 0.0f;
        });
        p.connectInport(std::int32_t(k), &sources.back()->port);
    }
    p.attach(nullptr);
    // The first input alone sets the slice length: {{1}, {2}} is two inputs over a slice of one
    // frame.
    const auto frames = std::int32_t(inputs[0].size());
    p.processFunction()(contextOf(frames, 48000));
    std::vector<float> out;
    const AudioBuffer& b = outputOf(p);
    for (std::int32_t i = 0; i < frames; ++i)
        out.push_back(sampleOf(b, i, 0));
    return out;
}

template <class P, class... Settings> std::unique_ptr<P> make(std::int32_t inputs, Settings... settings)
{
    // Settings follow the record and parameters in the constructor call; with none given, the
    // processor's own default settings apply.
    return std::make_unique<P>(monoRecord(inputs), ProcessorCreationParameters{}, settings...);
}

// One input value per case through a one-input processor.
template <class P> float one(float x)
{
    // Makes a new processor per value, so nothing carries over from one case to the next.
    auto p = make<P>(1);
    return run(*p, {{x}})[0];
}

TEST(MathAtoms, AbsClearsOnlyTheSignBit)
{
    // A NaN with the sign bit set and a payload of its own. Clearing just the top bit turns
    // 0xFFC01234 into 0x7FC01234, so the expected bits also show that the payload survives.
    const float negativeNaN = std::bit_cast<float>(0xFFC01234u);
    const struct
    {
        float x;
        std::uint32_t bits;
    } cases[] = {{-0.0f, 0}, {-1.5f, bitsOf(1.5f)}, {negativeNaN, 0x7FC01234u}, {-inf, bitsOf(inf)}};
    // Bits are compared because == cannot tell -0 from 0 and is false for a NaN against itself.
    for (const auto& c : cases)
        EXPECT_EQ(bitsOf(one<AbsProcessor>(c.x)), c.bits) << c.x;
}

TEST(MathAtoms, ReciprocalIsTheEstimate)
{
    for (const float x : {3.0f, -0.25f, 1e-3f}) {
        // The tolerance is a relative error of 1.5 x 2^-12: for 3 the result may differ from
        // 0.33333 by about 1.2e-4. A refined or exact reciprocal would pass as well.
        const double exact = 1.0 / x;
        EXPECT_NEAR(one<ReciprocalProcessor>(x), exact, std::fabs(exact) * 1.5 / 4096) << x;
    }
    EXPECT_EQ(one<ReciprocalProcessor>(0.0f), inf);
}

TEST(MathAtoms, LimitRangeLetsTheUpperLimitWinAndANaNTakeTheLowerOne)
{
    const struct
    {
        // The expected values follow from raising the value to the lower limit first and cutting
        // it to the upper one second. With limits 1 and 0, 0.5 is raised to 1 and then cut to 0,
        // so the upper limit wins when the two are crossed.
        float value, lower, upper, expected;
    } cases[] = {
        {0.5f, 0, 1, 0.5f}, {-3, 0, 1, 0}, {3, 0, 1, 1}, {0.5f, 1, 0, 0}, {-5, 1, 0, 0}, {nan, -2, 1, -2},
    };
    for (const auto& c : cases) {
        auto p = make<LimitRangeProcessor>(3);
        EXPECT_EQ(run(*p, {{c.value}, {c.lower}, {c.upper}})[0], c.expected)
            << c.value << " in " << c.lower << ".." << c.upper;
    }
}

TEST(MathAtoms, QuantizerMovesItsGridByTheOffsetInSteps)
{
    const struct
    {
        // The offset counts in steps, not in units of the value. With step 0.5 and offset 0.5 the
        // grid moves by 0.25 to 0.25, 0.75 and so on, so 0.26 lands on 0.25, where without the
        // offset it lands on 0.5.
        float value, step, offset, expected;
    } cases[] = {
        {0.26f, 0.5f, 0, 0.5f},     {0.74f, 0.5f, 0, 0.5f}, {0.26f, 0.5f, 0.5f, 0.25f},
        {0.74f, 0.5f, 0.5f, 0.75f}, {-1.3f, 1, 0, -1},      {7.4f, 2, 0, 8},
    };
    for (const auto& c : cases) {
        auto p = make<QuantizerAtomProcessor>(3);
        EXPECT_NEAR(run(*p, {{c.value}, {c.step}, {c.offset}})[0], c.expected, 1e-3)
            << c.value << " step " << c.step << " offset " << c.offset;
    }
}

TEST(MathAtoms, QuantizerKeepsConstantInputsConstant)
{
    auto p = make<QuantizerAtomProcessor>(3);
    AudioSource value(blockSize, 1), step(blockSize, 1), offset(blockSize, 1);
    value.constant({0.74f});
    step.constant({0.5f});
    offset.constant({0.0f});
    p->connectInport(0, &value.port);
    p->connectInport(1, &step.port);
    p->connectInport(2, &offset.port);
    p->attach(nullptr);
    p->processFunction()(contextOf(64));
    // Stride 0 marks a constant buffer, whose one frame stands for the whole slice. Reading float
    // 7 shows that the value is also replicated at the front of the buffer, not just stored in
    // float 0.
    EXPECT_EQ(outputOf(*p).stride, 0);
    EXPECT_NEAR(outputOf(*p).data()[7], 0.5f, 1e-3);
}

TEST(MathAtoms, TheTenComparisonsFollowIeeeRulesWithNaN)
{
    // Per ordinal: (1, 2), (2, 2), (3, 2), (NaN, 2), (2, NaN).
    const std::vector<std::vector<float>> operands = {{1, 2, 3, nan, 2}, {2, 2, 2, 2, nan}};
    // Row n + 5 is the complement of row n, column by column. That is why a NaN operand gives
    // false in the first five rows and true in the last five: not_less_than with NaN is true
    // although greater_than_or_equal is false.
    const bool expected[10][5] = {
        {false, true, false, false, false}, // equal
        {false, false, true, false, false}, // greater_than
        {true, false, false, false, false}, // less_than
        {false, true, true, false, false},  // greater_than_or_equal
        {true, true, false, false, false},  // less_than_or_equal
        {true, false, true, true, true},    // not_equal
        {true, true, false, true, true},    // not_greater_than
        {false, true, true, true, true},    // not_less_than
        {true, false, false, true, true},   // not_greater_than_or_equal
        {false, false, true, true, true},   // not_less_than_or_equal
    };
    // The ordinal is both the setting and the row of the table, so the rows must stay in the order
    // of the processor's comparison numbers.
    for (std::int32_t ordinal = 0; ordinal < 10; ++ordinal) {
        auto p = make<CompareProcessor>(2, CompareSettings{ordinal});
        const auto out = run(*p, operands);
        // True is a mask of 32 one bits, which as a float is a NaN and would fail ==, so the
        // results are compared as bits.
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(bitsOf(out[i]), expected[ordinal][i] ? 0xFFFFFFFFu : 0u)
                << "ordinal " << ordinal << " case " << i;
    }
}

TEST(MathAtoms, CompareTakesItsComparisonByCommandAndAnUnknownOneGivesFalse)
{
    auto p = make<CompareProcessor>(2);
    // Ordinal 2 is less_than in the table above, so 1 against 2 gives the true mask. The default
    // comparison is not relied on.
    std::unique_ptr<Arguments> lessThan(Arguments::withInt32(2));
    p->applyAttribute(CompareProcessor::setComparison, lessThan.get());
    EXPECT_EQ(bitsOf(run(*p, {{1}, {2}})[0]), 0xFFFFFFFFu);
    // One past the last ordinal and one below the first. The processor still holds less_than when
    // 10 arrives, and 1 < 2 would give true, so a result of 0 shows that the bad ordinal replaced
    // the old comparison instead of being ignored.
    for (const std::int32_t bad : {10, -1}) {
        std::unique_ptr<Arguments> command(Arguments::withInt32(bad));
        p->applyAttribute(CompareProcessor::setComparison, command.get());
        EXPECT_EQ(bitsOf(run(*p, {{1}, {2}})[0]), 0u) << bad;
    }
}

TEST(MathAtoms, DomainConverterExamples)
{
    // The enumerators are passed as the integer settings, so their order must match the
    // processor's domain numbers, 0 for linear up to 6 for pitchRelative.
    enum D { linear, decibel, pitch, log10, reciprocal, cubic, pitchRelative };
    const struct
    {
        // Pairs without linear on either side are expected to go through it. For pitchRelative to
        // pitch, 12 semitones become the factor 2, and 69 + 12 x log2(2 / 440) is about -24.4. A
        // tolerance of 0 demands the exact value, as for equal source and destination, while
        // reciprocal to linear gets the bound of the estimate.
        std::int32_t source, destination;
        float x, expected, tolerance;
    } cases[] = {
        {decibel, linear, -6, 0.501187f, 1e-5f},
        {linear, decibel, 0, -300, 1e-3f},
        {pitch, linear, 69, 440, 1e-3f},
        {linear, pitchRelative, 2, 12, 1e-5f},
        {linear, pitch, 880, 81, 1e-4f},
        {log10, decibel, 1, 20, 1e-4f},
        {pitchRelative, pitch, 12, 69 + 12 * std::log2(2 / 440.0f), 1e-3f},
        {cubic, linear, -2, -8, 0},
        {linear, cubic, -8, -2, 1e-6f},
        {reciprocal, reciprocal, 4, 4, 0},
        {linear, linear, 3.5f, 3.5f, 0},
        {reciprocal, linear, 4, 0.25f, 0.25f * 1.5f / 4096},
        {decibel, pitch, 0, 69 + 12 * std::log2(1 / 440.0f), 1e-3f},
    };
    for (const auto& c : cases) {
        auto p = make<DomainConverterAtomProcessor>(1, DomainConverterSettings{c.source, c.destination});
        EXPECT_NEAR(run(*p, {{c.x}})[0], c.expected, c.tolerance)
            << c.x << " from " << c.source << " to " << c.destination;
    }
}

TEST(MathAtoms, DomainConverterTakesItsDomainsByCommand)
{
    auto p = make<DomainConverterAtomProcessor>(1);
    // Domains 2 and 6 are pitch and pitchRelative: 81 becomes 880 in the linear domain, and 12 x
    // log2(880) is about 117.4.
    std::unique_ptr<Arguments> source(Arguments::withInt32(2)), destination(Arguments::withInt32(6));
    p->applyAttribute(DomainConverterAtomProcessor::setSource, source.get());
    p->applyAttribute(DomainConverterAtomProcessor::setDestination, destination.get());
    EXPECT_NEAR(run(*p, {{81}})[0], 12 * std::log2(880.0f), 1e-3f);
}

TEST(MathAtoms, MultiplyAddOfFiveInputs)
{
    // The operands are small integers, so each product and sum is exact in float and the result
    // can be compared with ==.
    auto p = std::make_unique<MultiplyAddProcessor>(monoRecord(5), ProcessorCreationParameters{});
    // 1 + 2 x 3 + 4 x 5
    EXPECT_EQ(run(*p, {{1}, {2}, {3}, {4}, {5}})[0], 27);
}

TEST(MathAtoms, SumPassesOverADisconnectedInputAndKeepsConstantsConstant)
{
    // Three inputs, of which the middle one stays unconnected. At frame 9 the sum is 9 from the
    // first and 0.5 from the third, so the gap adds nothing.
    auto p = std::make_unique<SumProcessor>(monoRecord(3), ProcessorCreationParameters{});
    AudioSource a(blockSize, 1), c(blockSize, 1);
    a.fill([](std::int32_t i, std::int32_t) { return float(i); });
    c.constant({0.5f});
    p->connectInport(0, &a.port);
    p->connectInport(2, &c.port);
    p->attach(nullptr);
    p->processFunction()(contextOf(16));
    EXPECT_EQ(sampleOf(outputOf(*p), 9, 0), 9.5f);

    // Switches the first source from a signal to a constant without attaching again. The next
    // slice must notice it and give a constant output, 2 + 0.5.
    a.constant({2.0f});
    p->processFunction()(contextOf(16));
    EXPECT_EQ(outputOf(*p).stride, 0);
    EXPECT_EQ(outputOf(*p).data()[7], 2.5f);
}

TEST(MathAtoms, DiscreteRoundingTable)
{
    // Beyond the largest int32 value, 2147483647, so the conversion cannot represent it.
    const float big = 3e9f;
    const struct
    {
        float v;
        // Halves round towards positive infinity: 2.5 gives 3, which rules out rounding to even,
        // and -1.5 gives -1, which rules out rounding away from zero. NaN and values out of range
        // on either side give INT32_MIN from all three functions.
        std::int32_t ceil, floor, round;
    } cases[] = {
        {1.5f, 2, 1, 2},
        {-1.5f, -1, -2, -1},
        {2.5f, 3, 2, 3},
        {-0.2f, 0, -1, 0},
        {3.0f, 3, 3, 3},
        {-2.0f, -2, -2, -2},
        {nan, INT32_MIN, INT32_MIN, INT32_MIN},
        {big, INT32_MIN, INT32_MIN, INT32_MIN},
        {-big, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mathkernels::ceilToInt(c.v), c.ceil) << c.v;
        EXPECT_EQ(mathkernels::floorToInt(c.v), c.floor) << c.v;
        EXPECT_EQ(mathkernels::roundToInt(c.v), c.round) << c.v;
    }
}

TEST(MathAtoms, DiscreteRoundingConvertsTheCarriedValueOnlyInItsFirstSlice)
{
    ParameterSource<FloatEvent> source(PortKind::floatValue);
    auto p = std::make_unique<DiscreteFloorAtomProcessor>(
        recordOf({PortKind::floatValue}, {PortKind::intParameter}), ProcessorCreationParameters{});
    p->connectInport(0, &source.port);
    p->attach(nullptr);

    // The carried event holds the value in force when the slice starts. Floor goes down for
    // negative values, so -1.5 becomes -2, and the event at frame 4 keeps its time while 2.7
    // becomes 2.
    source.events({{carriedEventTime, -1.5f}, {atFrame(4), 2.7f}});
    p->processFunction()(contextOf(32));
    auto events = eventsOf<IntEvent>(p->getOutport(0));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].value, -2);
    EXPECT_EQ(events[1].time, atFrame(4));
    EXPECT_EQ(events[1].value, 2);

    // The second slice brings nothing but the carried 2.7, the value the first slice ended with.
    // The output must then hold a single carried event with the 2 already reached.
    source.events({{carriedEventTime, 2.7f}});
    p->processFunction()(contextOf(32));
    events = eventsOf<IntEvent>(p->getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, carriedEventTime);
    EXPECT_EQ(events[0].value, 2);
}

// --- Accuracy against glibc's double functions.

// Units in the last place of a float result against an exact double value.
double ulps(float actual, double exact)
{
    // Where the exact value is NaN, a NaN of any kind counts as right. Otherwise infinity is
    // returned, which exceeds whatever limit the caller sets.
    if (std::isnan(exact))
        return std::isnan(actual) ? 0 : inf;
    // Results beyond the float range have no meaningful spacing, so they must equal the exact
    // value converted to float: exp(100), about 2.7e43, has to come back as infinity.
    if (std::isinf(exact) || std::fabs(exact) > std::numeric_limits<float>::max())
        return float(exact) == actual ? 0 : inf;
    // The distance between neighbouring floats at the exact value, 2^(exponent - 23): for 3.0 the
    // exponent is 1 and the spacing 2^-22. The exponent is held at -126 or above, so zero and
    // subnormals use 2^-149, and the inner maximum keeps ilogb away from zero.
    const double spacing =
        std::ldexp(1.0, std::max(std::ilogb(std::max(std::fabs(exact), 1.1754944e-38)), -126) - 23);
    return std::fabs(double(actual) - exact) / spacing;
}

// The sweep: +-0, subnormals, and float values spread over each function's range.
std::vector<float> sweep(float lo, float hi, std::int32_t count)
{
    // These are added whatever lo is, so a sweep starting at 0 still holds two negative values.
    // For the logarithm their exact result is NaN, which ulps() accepts only from a NaN.
    std::vector<float> values = {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-39f, -1e-39f, 1.1754942e-38f};
    // Even steps from lo to hi; count must be at least 2 because of the division by count - 1.
    for (std::int32_t i = 0; i < count; ++i)
        values.push_back(lo + (hi - lo) * float(i) / float(count - 1));
    // Even steps miss small magnitudes: from 0 to 3e38 in 20000 values, the first step is already
    // about 1.5e34. Growing by a constant factor covers the exponents in between, with the negated
    // value added where the range allows it.
    for (float x = 1e-30f; x < hi; x *= 1.37f) {
        values.push_back(x);
        if (-x >= lo)
            values.push_back(-x);
    }
    return values;
}

// The largest error of a one-input processor against f over values, in chunks of one slice.
template <class P> double maxUlps(const std::vector<float>& values, double (*f)(double))
{
    // One processor serves the whole sweep, which is cut into chunks because a source holds no
    // more than blockSize frames.
    auto p = make<P>(1);
    double worst = 0;
    for (std::size_t start = 0; start < values.size(); start += blockSize) {
        const std::vector<float> chunk(values.begin() + std::ptrdiff_t(start),
                                       values.begin() +
                                           std::ptrdiff_t(std::min(values.size(), start + blockSize)));
        const auto out = run(*p, {chunk});
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const double error = ulps(out[i], f(chunk[i]));
            // This check names the failing input, and it is also what catches a NaN result where a
            // finite one is due: the error is then NaN, which fails here but is dropped by
            // std::max below and never reaches the returned maximum.
            EXPECT_LE(error, 8) << "at " << chunk[i] << ": " << out[i] << " against " << f(chunk[i]);
            worst = std::max(worst, error);
        }
    }
    return worst;
}

// Measured maxima (ulps), recorded as test properties too: exp 1.78, ln 0.50, tanh 0.95, sine 2.05
// over |x| <= 1e4.
TEST(MathAtoms, TranscendentalAtomsAgreeWithLibmWithinAFewUlps)
{
    const struct
    {
        const char* name;
        // Filled by running the sweeps while the array is initialized. The exp range reaches down
        // to results that are subnormal in float, near e^-103, and stops at 88, before the result
        // overflows.
        double worst;
    } measured[] = {
        {"exp", maxUlps<ExponentialProcessor>(sweep(-103, 88, 20000), [](double x) { return std::exp(x); })},
        {"ln", maxUlps<LogarithmProcessor>(sweep(0, 3e38f, 20000), [](double x) { return std::log(x); })},
        {"tanh", maxUlps<TanhProcessor>(sweep(-20, 20, 20000), [](double x) { return std::tanh(x); })},
        {"sin", maxUlps<SineProcessor>(sweep(-1e4f, 1e4f, 20000), [](double x) { return std::sin(x); })},
    };
    for (const auto& m : measured) {
        // A tighter limit than the 8 applied per value in maxUlps, still with room above the
        // measured maxima.
        EXPECT_LE(m.worst, 4) << m.name;
        RecordProperty(std::string("max_ulps_") + m.name, std::to_string(m.worst));
    }
}

TEST(MathAtoms, SpecialValuesOfTheTranscendentalAtoms)
{
    EXPECT_EQ(one<LogarithmProcessor>(0.0f), -inf);
    EXPECT_TRUE(std::isnan(one<LogarithmProcessor>(-1.0f)));
    EXPECT_EQ(one<ExponentialProcessor>(-inf), 0.0f);
    EXPECT_EQ(one<ExponentialProcessor>(100.0f), inf);
    EXPECT_EQ(one<TanhProcessor>(-inf), -1.0f);
    // 0 and -0 compare equal, so the sign of the zero is not checked here.
    EXPECT_EQ(one<SineProcessor>(-0.0f), 0.0f);
}

// The domain stages against their double formulas over the useful range of each.
TEST(MathAtoms, DomainStagesAgreeWithLibm)
{
    const struct
    {
        // The same domain numbers as in the examples test: 0 linear, 1 decibel, 2 pitch, 3 log10,
        // 6 pitchRelative. Ranges that feed a logarithm start above 0.
        std::int32_t source, destination;
        float lo, hi;
        double (*f)(double);
        double relative;
    } stages[] = {
        {1, 0, -120, 40, [](double x) { return std::pow(10.0, x / 20); }, 1e-5},
        {2, 0, 0, 127, [](double x) { return 440 * std::exp2((x - 69) / 12); }, 2e-5},
        {3, 0, -10, 10, [](double x) { return std::pow(10.0, x); }, 2e-5},
        {6, 0, -48, 48, [](double x) { return std::exp2(x / 12); }, 1e-5},
        {0, 1, 1e-6f, 100, [](double x) { return 20 * std::log10(x); }, 1e-5},
        {0, 2, 8, 12000, [](double x) { return 69 + 12 * std::log2(x / 440); }, 1e-5},
        {0, 3, 1e-6f, 1e6f, [](double x) { return std::log10(x); }, 1e-5},
        {0, 6, 0.1f, 10, [](double x) { return 12 * std::log2(x); }, 1e-5},
    };
    for (const auto& s : stages) {
        auto p = make<DomainConverterAtomProcessor>(1, DomainConverterSettings{s.source, s.destination});
        std::vector<float> values;
        // Fills exactly one slice, from lo to hi inclusive.
        for (std::int32_t i = 0; i < blockSize; ++i)
            values.push_back(s.lo + (s.hi - s.lo) * float(i) / (blockSize - 1));
        const auto out = run(*p, {values});
        double worst = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double exact = s.f(values[i]);
            // Relative error for results above 1 in magnitude and absolute error below. The
            // logarithmic stages pass through 0, as 20 x log10(1) does, where a purely relative
            // error would grow without bound.
            const double error = std::fabs(out[i] - exact) / std::max(std::fabs(exact), 1.0);
            worst = std::max(worst, error);
        }
        EXPECT_LE(worst, s.relative) << s.source << " to " << s.destination;
    }
}

// --- Every math atom over many slices allocates nothing.

TEST(MathAtoms, ThousandSlicesAllocateNothing)
{
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(make<AbsProcessor>(1));
    processors.push_back(make<ExponentialProcessor>(1));
    processors.push_back(make<LogarithmProcessor>(1));
    processors.push_back(make<SineProcessor>(1));
    processors.push_back(make<TanhProcessor>(1));
    processors.push_back(make<ReciprocalProcessor>(1));
    processors.push_back(make<LimitRangeProcessor>(3));
    processors.push_back(make<QuantizerAtomProcessor>(3));
    processors.push_back(make<CompareProcessor>(2, CompareSettings{3}));
    processors.push_back(make<DomainConverterAtomProcessor>(1, DomainConverterSettings{2, 1}));
    processors.push_back(
        std::make_unique<MultiplyAddProcessor>(monoRecord(5), ProcessorCreationParameters{}));
    processors.push_back(std::make_unique<SumProcessor>(monoRecord(4), ProcessorCreationParameters{}));
    // Marks where the audio processors end. Those pushed after this point take events instead of
    // audio, so a new audio atom has to be added above this line.
    const std::size_t audioProcessors = processors.size();
    const auto record = recordOf({PortKind::floatValue}, {PortKind::intParameter});
    processors.push_back(std::make_unique<DiscreteCeilAtomProcessor>(record, ProcessorCreationParameters{}));
    processors.push_back(std::make_unique<DiscreteFloorAtomProcessor>(record, ProcessorCreationParameters{}));
    processors.push_back(std::make_unique<DiscreteRoundAtomProcessor>(record, ProcessorCreationParameters{}));
    ParameterSource<FloatEvent> events(PortKind::floatValue);

    AudioSource signal(blockSize, 1);
    // Values run from 0.5 to 1.49, so the logarithm, the reciprocal and the quantizer's step get
    // positive input.
    signal.fill([](std::int32_t i, std::int32_t) { return 0.01f * float(i % 100) + 0.5f; });
    std::vector<ProcessFunction> functions;
    for (std::size_t i = 0; i < processors.size(); ++i) {
        Processor* p = processors[i].get();
        // All inports of the audio processors share the one signal. The cast gives both branches
        // of the choice a common pointer type, since the two ports differ in type.
        for (std::int32_t k = 0; k < p->inportCount(); ++k)
            p->connectInport(k, i < audioProcessors ? static_cast<Outport*>(&signal.port) : &events.port);
        p->attach(nullptr);
        functions.push_back(p->processFunction());
    }
    // Starts after construction, connecting and attaching, which may allocate; from here on it is
    // the slices that count.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // The slice has at least 32 frames, so slice % 32 is always a frame inside it.
        events.events({{carriedEventTime, 1.5f}, {atFrame(slice % 32), float(slice) * 0.3f}});
        // Slice lengths cycle through 32, 33 and 34 frames, so lengths that are not a multiple of
        // four are covered too.
        for (auto& f : functions)
            f(contextOf(32 + slice % 3, 48000));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine::math_atoms_test
