// The conversion atoms: the documented examples as one table per atom, and many slices under the
// allocation trap.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/conversion/ConversionAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::conversion_atoms_test {
namespace {

using namespace engine::testsupport;

// The block size given to the creation records and sources; the tests run shorter slices, of 16 or
// 64 frames.
constexpr std::int32_t blockSize = 256;

// Makes a record with n mono inputs and n mono outputs, so that input i and output i form a pair.
ProcessorCreationRecord pairs(std::int32_t n)
{
    PortKindList kinds;
    for (std::int32_t i = 0; i < n; ++i)
        kinds.append(PortKind::audioMono);
    ProcessorCreationRecord record;
    makeCreationRecord(record, nullptr, kinds, kinds, 0, {48000, blockSize});
    return record;
}

// One slice of a processor whose port pairs read the given one-value signals; output i's frame 3.
template <class P, class... Settings>
std::vector<float> pairResults(const std::vector<float>& inputs, BlockContext context, Settings... settings)
{
    P p(pairs(std::int32_t(inputs.size())), {}, settings...);
    // Each source sits behind its own pointer because the processor is given the address of its
    // port; sources stored directly in the vector would move when it grows.
    std::vector<std::unique_ptr<AudioSource>> sources;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        sources.push_back(std::make_unique<AudioSource>(blockSize, 1));
        // Fill writes the value to every frame as a signal, so these results come from the path
        // for varying audio rather than the one for constants.
        sources.back()->fill([&](std::int32_t, std::int32_t) { return inputs[i]; });
        p.connectInport(std::int32_t(i), &sources.back()->port);
    }
    p.attach(nullptr);
    p.processFunction()(context);
    std::vector<float> out;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        out.push_back(sampleOf(outputOf(p, std::int32_t(i)), 3, 0));
    return out;
}

TEST(ConversionAtoms, KeyToFrequency)
{
    // The keys are the reference, an octave above and below it, middle C, and the lowest key as
    // the far end of the range.
    const auto out = pairResults<KeyToFrequencyProcessor>({69, 81, 57, 60, 0}, contextOf(16));
    const double expected[] = {440, 880, 220, 261.6256, 8.175799};
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], expected[i] * 1.5e-4) << i;
}

TEST(ConversionAtoms, KeyToFrequencyKeepsAConstantKeyConstant)
{
    KeyToFrequencyProcessor p(pairs(1), {});
    AudioSource key(blockSize, 1);
    key.constant({81});
    p.connectInport(0, &key.port);
    p.attach(nullptr);
    p.processFunction()(contextOf(64));
    EXPECT_EQ(outputOf(p).stride, 0);
    // Float 7 is the last replica of the constant, so this fails if the exponential covers only
    // the first few floats.
    EXPECT_NEAR(outputOf(p).data()[7], 880, 0.1);
}

TEST(ConversionAtoms, LinearToRangedLog)
{
    // With 60 dB, 0.001 is the lower edge and 0.0316228, at -30 dB, lies halfway; 0, 2 and -1 test
    // the clamping. With 20 dB the edge moves up to 0.1. A range of 0 takes the step branch, where
    // 0.999 still gives 0.
    const struct
    {
        double range;
        std::vector<float> in;
        std::vector<float> expected;
    } cases[] = {
        {60, {1.0f, 0.001f, 0.0316228f, 0.0f, 2.0f, -1.0f}, {1, 0, 0.5f, 0, 1, 0}},
        {20, {0.1f, 0.316228f}, {0, 0.5f}},
        {0, {1.0f, 1.5f, 0.999f, 0.0f}, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto out =
            pairResults<LinearToRangedLogAtomProcessor>(c.in, contextOf(16), RangedLogSettings{c.range});
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-5) << c.range << " dB, input " << c.in[i];
    }
}

TEST(ConversionAtoms, BeatTimeToTimeAtTheSlicesTempo)
{
    BlockContext context = contextOf(16);
    context.tempo = 120;
    // 60 / 120 is exactly 0.5 in binary, so equality holds; 60 / 90 has to be rounded, hence the
    // tolerance in the next check.
    EXPECT_EQ(pairResults<BeattimeToTimeAtomProcessor>({1}, context)[0], 0.5f);
    context.tempo = 90;
    EXPECT_NEAR(pairResults<BeattimeToTimeAtomProcessor>({3}, context)[0], 2.0f, 1e-6);
}

// Joins one event source to one processor. The processor holds the address of the source's port,
// so the source is declared first and outlives it, and a fixture must not be copied or moved.
struct IntToAudioFixture
{
    IntSource source{PortKind::intParameter};
    IntToAudioAtomProcessor p;

    explicit IntToAudioFixture(IntToAudioSettings settings)
        : p(recordOf({PortKind::intParameter}, {PortKind::audioMono}, 0, {48000, blockSize}), {}, settings)
    {
        p.connectInport(0, &source.port);
        p.attach(nullptr);
    }
    // Runs 64 frames and returns the processor's own output buffer, so a reference kept from one
    // call shows the result of each later one.
    const AudioBuffer& slice(std::initializer_list<IntEvent> events)
    {
        source.events(events);
        p.processFunction()(contextOf(64, 48000));
        return outputOf(p);
    }
};

TEST(ConversionAtoms, IntToAudioJumpsWithoutSmoothing)
{
    IntToAudioFixture f({2, 1, false});
    // In the first slice even the carried value counts: 3 x 2 + 1 = 7.
    const AudioBuffer& out = f.slice({{carriedEventTime, 3}});
    EXPECT_EQ(out.stride, 0);
    EXPECT_EQ(out.data()[0], 7.0f);
    f.slice({{carriedEventTime, 3}, {atFrame(10), 5}});
    // The event at frame 10 sets the whole slice, from frame 0 on: 5 x 2 + 1 = 11.
    EXPECT_EQ(out.data()[0], 11.0f);

    std::unique_ptr<Arguments> offset(Arguments::withDouble(-1)), multiplier(Arguments::withDouble(10));
    f.p.applyAttribute(IntToAudioAtomProcessor::setOffset, offset.get());
    f.p.applyAttribute(IntToAudioAtomProcessor::setMultiplier, multiplier.get());
    // Recomputing here would give 5 x 10 - 1 = 49. The new settings wait for a new event, and the
    // 2 that follows gives 2 x 10 - 1 = 19.
    f.slice({{carriedEventTime, 5}});
    EXPECT_EQ(out.data()[0], 11.0f) << "the carried value alone changes nothing";
    f.slice({{atFrame(0), 2}});
    EXPECT_EQ(out.data()[0], 19.0f);
}

TEST(ConversionAtoms, IntToAudioGlidesWithSmoothingAndSettles)
{
    IntToAudioFixture f({1, 0, true});
    EXPECT_EQ(f.slice({{carriedEventTime, 0}}).data()[0], 0.0f) << "the first value jumps";
    const AudioBuffer& out = f.slice({{atFrame(0), 1}});
    // A glide differs from frame to frame, so the buffer turns from a constant into a mono signal
    // with stride 1.
    ASSERT_EQ(out.stride, 1);
    EXPECT_GT(sampleOf(out, 0, 0), 0.0f);
    EXPECT_LT(sampleOf(out, 63, 0), 1.0f);
    for (std::int32_t i = 1; i < 64; ++i)
        ASSERT_GE(sampleOf(out, i, 0), sampleOf(out, i - 1, 0));
    // The carried 1 sets no new target, so these slices only let the glide run on. The limit of
    // 200 slices, 12800 frames, ends the loop if it never settles, and the stride check below then
    // fails.
    for (std::int32_t slice = 0; slice < 200 && out.stride != 0; ++slice)
        f.slice({{carriedEventTime, 1}});
    EXPECT_EQ(out.stride, 0);
    EXPECT_EQ(out.data()[0], 1.0f);
}

TEST(ConversionAtoms, IntToBoolSendsTheCarriedValueOnlyBeforeItsFirstEvent)
{
    IntSource source(PortKind::intParameter);
    IntToBoolAtomProcessor p(recordOf({PortKind::intParameter}, {PortKind::boolParameter}), {});
    p.connectInport(0, &source.port);
    p.attach(nullptr);

    // Nothing has been sent yet, so the carried -5 passes with its time kept, and it is true
    // because any value other than 0 is.
    source.events({{carriedEventTime, -5}, {atFrame(3), 0}});
    p.processFunction()(contextOf(16));
    auto events = eventsOf<BoolEvent>(p.getOutport(0));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].value);
    EXPECT_EQ(events[0].time, carriedEventTime);
    EXPECT_FALSE(events[1].value);

    // Now the carried 0 is dropped and only the event at frame 5 remains.
    source.events({{carriedEventTime, 0}, {atFrame(5), -5}});
    p.processFunction()(contextOf(16));
    events = eventsOf<BoolEvent>(p.getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, atFrame(5));
    EXPECT_TRUE(events[0].value);
}

TEST(ConversionAtoms, ThousandSlicesAllocateNothing)
{
    IntSource ints(PortKind::intParameter);
    AudioSource signal(blockSize, 1);
    signal.fill([](std::int32_t i, std::int32_t) { return float(i % 50) * 0.02f; });
    // Smoothing is on so that the glide is rendered under the trap as well.
    IntToAudioAtomProcessor toAudio(
        recordOf({PortKind::intParameter}, {PortKind::audioMono}, 0, {48000, blockSize}), {},
        IntToAudioSettings{1, 0, true});
    IntToBoolAtomProcessor toBool(recordOf({PortKind::intParameter}, {PortKind::boolParameter}), {});
    KeyToFrequencyProcessor keys(pairs(2), {});
    BeattimeToTimeAtomProcessor beats(pairs(1), {});
    LinearToRangedLogAtomProcessor ranged(pairs(2), {});
    for (Processor* p : std::initializer_list<Processor*>{&toAudio, &toBool})
        p->connectInport(0, &ints.port);
    for (Processor* p : std::initializer_list<Processor*>{&keys, &beats, &ranged}) {
        for (std::int32_t i = 0; i < p->inportCount(); ++i)
            p->connectInport(i, &signal.port);
    }
    // The functions are gathered before the trap is set, since attaching and growing this vector
    // may allocate.
    std::vector<ProcessFunction> functions;
    for (Processor* p : std::initializer_list<Processor*>{&toAudio, &toBool, &keys, &beats, &ranged}) {
        p->attach(nullptr);
        functions.push_back(p->processFunction());
    }
    BlockContext context = contextOf(64, 48000);
    context.tempo = 128;
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // The value rises by one in each slice, so the glide keeps getting new targets, and the
        // event time moves through all 64 frames. The source refills its events under the trap
        // too, so it must not allocate either.
        ints.events({{carriedEventTime, slice - 1}, {atFrame(slice % 64), slice}});
        for (auto& f : functions)
            f(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine::conversion_atoms_test
