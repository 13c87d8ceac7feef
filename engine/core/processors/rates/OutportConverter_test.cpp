/*
 * Checks converters through their public interface: which stages a chain holds and how they are
 * wired, which samples and event times come out, which requests are refused with which report, and
 * that running slices allocates nothing. The tests share a format of 16 frames per block, and
 * their sources are sized by shifting that block by the source's rate shift. Expected samples are
 * small exact floats, so they can be compared for equality.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/rates/OutportConverter.h"
#include "engine/core/processors/rates/ResamplingProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Sixteen frames at shift 0 mean 32 at shift 1, 64 at shift 2 and 128 at shift 3; the literal
// source sizes below follow from this.
constexpr ProcessingFormat converterFormat{44100, 16};

// Calls create with the shared format and default parameters and takes ownership. The result is
// null wherever create refuses, so a test that expects a converter has to check or cast it first.
std::unique_ptr<OutportConverter> converterOf(const Outport* source, std::int32_t from, std::int32_t to,
                                              PortKind sourceKind, PortKind targetKind, bool polyphase)
{
    return std::unique_ptr<OutportConverter>(
        OutportConverter::create(source, from, to, std::int32_t(sourceKind), std::int32_t(targetKind), {},
                                 polyphase, converterFormat));
}

// One slice's contexts: the engine rate's and one per rate shift above it.
struct SliceContexts
{
    SliceContexts()
    {
        base = contextOf(converterFormat.blockSize);
        // The contexts for the higher shifts are derived from base, so base has to be set first.
        // They are kept in copies, beside it, and live as long as the slice object.
        base.makeRateContexts(copies, BlockContext::maxRateShift);
    }
    BlockContext base;
    BlockContext copies[BlockContext::maxRateShift];
};

struct Step
{
    // std::type_info cannot be copied, so a reference is held; the objects that typeid names last
    // until the program ends.
    const std::type_info& type;
    std::int32_t shift;
};

// One conversion request and the stages it should produce, in the order in which they run.
struct ChainCase
{
    const char* name;
    std::int32_t from, to;
    PortKind sourceKind, targetKind;
    bool polyphase;
    std::vector<Step> chain;
};

// Walks the chain from the source outport and compares type, shift and input of each stage with
// the table. The rows cover going down, going up, a change of layout alone, and a change of layout
// at either end of the resampling.
TEST(AudioOutportConverter, BuildsTheChainInOrder)
{
    const ChainCase cases[] = {
        {"1 to 0, mono to stereo",
         1,
         0,
         PortKind::audioMono,
         PortKind::audioStereo,
         false,
         {{typeid(DownsamplingProcessor), 1}, {typeid(ChannelConverterProcessor), 0}}},
        {"0 to 1 polyphase",
         0,
         1,
         PortKind::audioStereo,
         PortKind::audioStereo,
         true,
         {{typeid(PolyphaseUpsamplingProcessor), 1}}},
        {"0 to 0 mono to stereo",
         0,
         0,
         PortKind::audioMono,
         PortKind::audioStereo,
         false,
         {{typeid(ChannelConverterProcessor), 0}}},
        {"3 to 0 polyphase",
         3,
         0,
         PortKind::audioMono,
         PortKind::audioMono,
         true,
         {{typeid(PolyphaseDownsamplingProcessor), 3},
          {typeid(PolyphaseDownsamplingProcessor), 2},
          {typeid(PolyphaseDownsamplingProcessor), 1}}},
        {"0 to 2, stereo to mono",
         0,
         2,
         PortKind::audioStereo,
         PortKind::audioMono,
         false,
         {{typeid(ChannelConverterProcessor), 0},
          {typeid(UpsamplingProcessor), 1},
          {typeid(UpsamplingProcessor), 2}}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The source has the block size of its own rate: 16 << 3 = 128 frames for the row that
        // starts at shift 3.
        AudioSource source(converterFormat.blockSize << c.from, audioChannels(c.sourceKind));
        auto converter = converterOf(&source.port, c.from, c.to, c.sourceKind, c.targetKind, c.polyphase);
        auto* audio = dynamic_cast<AudioOutportConverter*>(converter.get());
        ASSERT_NE(audio, nullptr);
        ASSERT_EQ(audio->processorCount(), std::int32_t(c.chain.size()));
        const Outport* previous = &source.port;
        for (std::int32_t i = 0; i < audio->processorCount(); ++i) {
            EXPECT_EQ(typeid(*audio->processor(i)), c.chain[i].type) << i;
            EXPECT_EQ(audio->shiftOf(i), c.chain[i].shift) << i;
            // Comparing addresses proves the wiring: a stage has to read the very outport that the
            // stage before it offers.
            EXPECT_EQ(audio->processor(i)->getInport(0)->source(), previous) << i;
            previous = audio->processor(i)->getOutport(0);
        }
        EXPECT_EQ(audio->getOutport(0), previous);
        EXPECT_EQ(audio->getOutport(1), nullptr);
        EXPECT_EQ(resolvedAudioBuffer(audio->getOutport(0))->channels, audioChannels(c.targetKind));
        // Only a single step at the engine rate hands out the processor's own function.
        const ProcessFunction own = audio->processor(0)->getProcessFunction();
        // The row "0 to 1 polyphase" also has a single stage, but at shift 1, so its function has
        // to differ from the processor's own.
        EXPECT_EQ(audio->getProcessFunction() == own, c.chain.size() == 1 && c.chain[0].shift == 0);
    }
}

// Both conversions are started with the engine-rate context alone, so right samples show that the
// chain found the contexts of the higher shifts by itself.
TEST(AudioOutportConverter, EachStepRunsWithTheContextOfItsOwnShift)
{
    SliceContexts slice;
    // Up two octaves: every engine-rate frame four times.
    AudioSource slow(16, 1);
    slow.fill([](std::int32_t i, std::int32_t) { return float(i); });
    auto up = converterOf(&slow.port, 0, 2, PortKind::audioMono, PortKind::audioMono, false);
    up->getProcessFunction()(slice.base);
    // Processor 1 is the second and last upsampler, whose output holds 64 frames.
    const AudioBuffer& upOut = outputOf(*static_cast<AudioOutportConverter*>(up.get())->processor(1));
    // Integer division gives the expected source frame: output frames 4 to 7 all hold 1.
    for (std::int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(sampleOf(upOut, i, 0), float(i / 4)) << i;
    // Down three octaves, stereo to mono at the engine rate: every eighth frame, channels averaged.
    AudioSource fast(128, 2);
    // The right channel is one above the left, so averaging adds 0.5. Output frame 5 comes from
    // source frame 40, with 40 and 41, and has to be 40.5.
    fast.fill([](std::int32_t i, std::int32_t c) { return float(i) + (c ? 1.0f : 0.0f); });
    auto down = converterOf(&fast.port, 3, 0, PortKind::audioStereo, PortKind::audioMono, false);
    down->getProcessFunction()(slice.base);
    const AudioBuffer& downOut = *resolvedAudioBuffer(down->getOutport(0));
    for (std::int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(sampleOf(downOut, i, 0), float(8 * i) + 0.5f) << i;
}

// The source is filled with ones so that a sample leaking through would show against the expected
// zero. No routine exists for this pair, hence the empty function.
TEST(AudioOutportConverter, FourChannelsToStereoStaySilent)
{
    AudioSource source(16, 4);
    source.fill([](std::int32_t, std::int32_t) { return 1.0f; });
    auto converter = converterOf(&source.port, 0, 0, PortKind::audioQuad, PortKind::audioStereo, false);
    EXPECT_TRUE(converter->getProcessFunction().isNone());
    const AudioBuffer& out = *resolvedAudioBuffer(converter->getOutport(0));
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleOf(out, 0, 1), 0.0f);
}

TEST(EventOutportConverter, DoublesTimesOneOctaveUp)
{
    EventOutport source(PortKind::note, 8);
    // The key is checked along with the time, to show that the rest of the event survives the
    // rescaling.
    source.writable<NoteEvent>().push(NoteEvent{atFrame(3), 1, 60, 0.8f, 0, 0, 0, 0});
    auto converter = converterOf(&source, 0, 1, PortKind::note, PortKind::note, false);
    ASSERT_TRUE(converter && converter->isEventConverter());
    EXPECT_EQ(converter->getOutport(1), nullptr);
    // A plain engine-rate context is enough, since the source runs at shift 0 and the converter
    // hands out the resampler's function directly.
    converter->getProcessFunction()(contextOf(16));
    const auto events = eventsOf<NoteEvent>(converter->getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, atFrame(6));
    EXPECT_EQ(events[0].key, 60);
}

TEST(OutportConverter, RefusesWhatItCannotConvert)
{
    AudioSource audio(16, 1);
    EventOutport ints(PortKind::intValue, 8);
    // Kind 23 asks for nothing and says nothing.
    testing::internal::CaptureStderr();
    // One capture spans both silent refusals, so a report from either would make the string
    // non-empty.
    EXPECT_EQ(OutportConverter::create(&audio.port, 0, 1, 0, 23, {}, false, converterFormat), nullptr);
    // Nor does audio that needs no conversion (a converter would have an empty chain).
    EXPECT_EQ(OutportConverter::create(&audio.port, 1, 1, 1, 1, {}, true, converterFormat), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A request that has to give null, and a part of the report that tells which check refused it.
    struct Refusal
    {
        Outport* source;
        std::int32_t from, to, sourceKind, targetKind;
        const char* report;
    };
    // The rows reach the different checks in create: audio to events, events to audio, events of
    // unequal size, and a shift beyond the limit. The last has equal audio kinds, so nothing but
    // the shift can refuse it.
    const Refusal refusals[] = {
        {&audio.port, 0, 0, 0, 4, "cant make a audio<->event connection"},
        {&ints, 0, 1, 8, 0, "cant make a audio<->event connection"},
        {&ints, 0, 1, 8, 7, "different sizes"}, // int events are 8 bytes, notes 32
        {&audio.port, 0, 5, 0, 0, "rate shift out of range"},
    };
    for (const Refusal& r : refusals) {
        // Capturing anew for each row keeps an earlier report from satisfying a later one.
        testing::internal::CaptureStderr();
        EXPECT_EQ(OutportConverter::create(r.source, r.from, r.to, r.sourceKind, r.targetKind, {}, false,
                                           converterFormat),
                  nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(r.report), std::string::npos) << r.report;
    }
    // Kinds of one event size convert: int values into int parameters.
    auto converter = converterOf(&ints, 1, 0, PortKind::intValue, PortKind::intParameter, false);
    // The kinds differ here but their event sizes agree, and that is what create compares.
    ASSERT_NE(converter, nullptr);
}

// Runs prepared converters many times under an allocation trap. The set covers polyphase and plain
// resampling, both directions, a change of layout before and after resampling, and events.
TEST(OutportConverter, SlicesAllocateNothing)
{
    SliceContexts slice;
    AudioSource slow(16, 2), fast(64, 2);
    slow.fill([](std::int32_t i, std::int32_t c) { return float(i % 7) - float(c); });
    fast.fill([](std::int32_t i, std::int32_t c) { return float(i % 5) + float(c); });
    EventOutport events(PortKind::floatValue, 8);
    // The event stays in the source for the whole test, so the event converter has one to copy in
    // each slice.
    events.writable<FloatEvent>().push({atFrame(2), 1});
    std::unique_ptr<OutportConverter> converters[] = {
        converterOf(&slow.port, 0, 2, PortKind::audioStereo, PortKind::audioStereo, true),
        converterOf(&fast.port, 2, 0, PortKind::audioStereo, PortKind::audioMono, true),
        converterOf(&fast.port, 2, 1, PortKind::audioStereo, PortKind::audioStereo, false),
        converterOf(&slow.port, 0, 1, PortKind::audioStereo, PortKind::audioMono, false),
        converterOf(&events, 0, 2, PortKind::floatValue, PortKind::floatValue, false),
    };
    // The functions are collected before the trap exists, because the vector allocates as it grows
    // and that would be counted.
    std::vector<ProcessFunction> functions;
    for (const auto& c : converters)
        functions.push_back(c->getProcessFunction());
    AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i)
        for (const ProcessFunction& f : functions)
            f(slice.base);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine
