/*
 * Checks the resamplers against small signals whose output can be worked out by hand, and the
 * polyphase ones by their settled level and by repeatability. A helper template builds a
 * processor, connects it to a test source and runs one slice at a time, so filter history
 * accumulates across calls on the same helper. The event tests drive the processor directly with
 * filled outports as sources. The filter record's configuration is tested on its own.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/rates/ResamplingProcessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// A processor at rate shift 1 over a 16-frame engine block, its inport on `source`.
template <typename P> struct Resampler
{
    // A 16-frame block at rate shift 1 gives the processor an output buffer of 16 << 1 = 32
    // frames, the largest slice the tests run. The source is connected by address and has to
    // outlive this object.
    explicit Resampler(AudioSource& source, PortKind kind = PortKind::audioMono)
        : processor(recordOf({kind}, {kind}, 1, {44100, 16}))
    {
        processor.connectInport(0, &source.port);
    }
    // The count is that of the fast side, so a downsampler given 32 delivers 16 frames. The result
    // refers to the processor's own output, which the next run overwrites.
    const AudioBuffer& run(std::int32_t fastFrames)
    {
        processor.getProcessFunction()(contextOf(fastFrames));
        return outputOf(processor);
    }
    P processor;
};

// Copies channel 0 out of the buffer, so the values can be compared as a whole vector.
std::vector<float> monoFrames(const AudioBuffer& b, std::int32_t frames)
{
    std::vector<float> v;
    for (std::int32_t i = 0; i < frames; ++i)
        v.push_back(sampleOf(b, i, 0));
    return v;
}

TEST(Resamplers, ConstantsPassAtTheOtherRateWithoutTouchingTheFilter)
{
    AudioSource source(32, 2);
    source.constant({0.25f, -0.5f});
    const auto check = [](const AudioBuffer& out) {
        EXPECT_TRUE(out.isConstant());
        EXPECT_EQ(sampleOf(out, 0, 0), 0.25f);
        EXPECT_EQ(sampleOf(out, 0, 1), -0.5f);
    };
    Resampler<UpsamplingProcessor> up(source, PortKind::audioStereo);
    Resampler<DownsamplingProcessor> plainDown(source, PortKind::audioStereo);
    Resampler<PolyphaseUpsamplingProcessor> polyphaseUp(source, PortKind::audioStereo);
    check(up.run(32));
    check(plainDown.run(32));
    check(polyphaseUp.run(32));
    Resampler<PolyphaseDownsamplingProcessor> down(source, PortKind::audioStereo);
    check(down.run(32));
    // Had the constant gone through the filter, the stored previous input would now be 0.25. Zeros
    // show that the constant branch returned before touching any history.
    EXPECT_EQ(down.processor.filter().previousInput[0], 0.0f);
    EXPECT_EQ(down.processor.filter().stage[0].output[0], 0.0f);
}

TEST(Resamplers, SimpleStepsKeepOrRepeatFrames)
{
    AudioSource ramp(32, 1);
    ramp.fill([](std::int32_t i, std::int32_t) { return float(i); });
    Resampler<DownsamplingProcessor> down(ramp);
    // Sixteen fast frames are read and the even ones kept, hence eight values ending at 14.
    EXPECT_EQ(monoFrames(down.run(16), 8), (std::vector<float>{0, 2, 4, 6, 8, 10, 12, 14}));
    // An odd count rounds up: (7 + 2 − 1) / 2 = 4.
    EXPECT_EQ(down.processor.outputFrames(7), 4);
    AudioSource pair(32, 1);
    pair.fill([](std::int32_t i, std::int32_t) { return float(i + 1); });
    Resampler<UpsamplingProcessor> up(pair);
    // Four fast frames consume just the first two input frames, 1 and 2.
    EXPECT_EQ(monoFrames(up.run(4), 4), (std::vector<float>{1, 1, 2, 2}));
}

TEST(Resamplers, FourChannelsAreResampledChannelByChannel)
{
    // Channel c carries (c + 1) × 10 + frame; every output channel follows its own input channel.
    AudioSource source(32, 4);
    source.fill([](std::int32_t i, std::int32_t c) { return float((c + 1) * 10 + i); });
    Resampler<UpsamplingProcessor> upsampler(source, PortKind::audioQuad);
    Resampler<DownsamplingProcessor> downsampler(source, PortKind::audioQuad);
    const AudioBuffer& up = upsampler.run(8);
    const AudioBuffer& down = downsampler.run(8);
    for (std::int32_t c = 0; c < 4; ++c) {
        // Upsampled frame 3 repeats input frame 1, and downsampled frame 3 is input frame 6. For
        // channel 2 that means 31 and 36, so a swapped channel or a wrong frame shows up in the
        // value.
        EXPECT_EQ(sampleOf(up, 3, c), float((c + 1) * 10 + 1)) << c;
        EXPECT_EQ(sampleOf(down, 3, c), float((c + 1) * 10 + 6)) << c;
    }
    // The polyphase resamplers settle each channel to its own level.
    AudioSource levels(32, 4);
    levels.fill([](std::int32_t, std::int32_t c) { return float(c + 1); });
    Resampler<PolyphaseDownsamplingProcessor> pd(levels, PortKind::audioQuad);
    Resampler<PolyphaseUpsamplingProcessor> pu(levels, PortKind::audioQuad);
    // The recursive sections start from silence and need time to settle. Forty slices give 640
    // steps per section; the slowest one, with coefficient 0.982, shrinks its remaining error by
    // that factor each step, to roughly 0.00001 of the start.
    for (std::int32_t slice = 0; slice < 40; ++slice) {
        pd.run(32);
        pu.run(32);
    }
    for (std::int32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(sampleOf(outputOf(pd.processor), 15, c), float(c + 1), 1e-4f) << c;
        EXPECT_NEAR(sampleOf(outputOf(pu.processor), 31, c), float(c + 1), 1e-4f) << c;
    }
}

TEST(Resamplers, PolyphaseStepsSettleToUnityAtZeroHertz)
{
    AudioSource ones(32, 1);
    // The source is filled sample by sample with equal values instead of being set with
    // constant(), so that the slices go through the filter and not through the constant shortcut.
    ones.fill([](std::int32_t, std::int32_t) { return 1.0f; });
    Resampler<PolyphaseDownsamplingProcessor> down(ones);
    Resampler<PolyphaseUpsamplingProcessor> up(ones);
    for (std::int32_t slice = 0; slice < 40; ++slice) {
        down.run(32);
        up.run(32);
    }
    for (std::int32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(sampleOf(outputOf(down.processor), i, 0), 1.0f, 1e-5f) << i;
    // Covering all 32 frames tests both paths, as even frames come from path A and odd ones from
    // path B. In a settled section y = k (x − y) + x holds only for y = x, whatever the
    // coefficient.
    for (std::int32_t i = 0; i < 32; ++i)
        EXPECT_NEAR(sampleOf(outputOf(up.processor), i, 0), 1.0f, 1e-5f) << i;
}

TEST(Resamplers, AResetPolyphaseResamplerPlaysAgainWhatItPlayedWhenBuilt)
{
    // A stereo input that changes from slice to slice (an oversampled atom's input or output).
    AudioSource source(32, 2);
    // The sine's phase continues over slice borders through 32 × slice + i, and the channel number
    // shifts it, so neither slices nor channels repeat each other.
    const auto feed = [&source](std::int32_t slice) {
        source.fill(
            [slice](std::int32_t i, std::int32_t c) { return float(std::sin(0.37 * (32 * slice + i) + c)); });
    };
    // Restarts the input at slice 0 on each call while the resampler keeps its history. Any
    // difference between two calls of equal length must then come from that history.
    const auto play = [&feed](auto& resampler, std::int32_t slices) {
        std::vector<float> samples;
        for (std::int32_t slice = 0; slice < slices; ++slice) {
            feed(slice);
            const AudioBuffer& out = resampler.run(32);
            // Sixteen frames are the downsampler's entire output and the first half of the
            // upsampler's, where history left from earlier slices has its strongest effect.
            for (std::int32_t i = 0; i < 16; ++i)
                for (std::int32_t c = 0; c < 2; ++c)
                    samples.push_back(sampleOf(out, i, c));
        }
        return samples;
    };
    const auto check = [&play](auto& resampler) {
        const std::vector<float> built = play(resampler, 5);
        // Three more slices leave the history in a different state, so the comparison below
        // depends on the reset.
        play(resampler, 3);
        resampler.processor.reset();
        // Exact equality is expected: the same operations on the same inputs from zeroed history
        // give the same floats.
        EXPECT_EQ(play(resampler, 5), built);
    };
    Resampler<PolyphaseUpsamplingProcessor> up(source, PortKind::audioStereo);
    Resampler<PolyphaseDownsamplingProcessor> down(source, PortKind::audioStereo);
    {
        SCOPED_TRACE("up");
        check(up);
    }
    {
        SCOPED_TRACE("down");
        check(down);
    }
    EXPECT_EQ(down.processor.filter().stages, 4); // the coefficients stay
}

TEST(PolyphaseHalfbandFilter, ConfigureTakesOneToFourStagesAndClearsHistory)
{
    PolyphaseHalfbandFilter filter;
    ASSERT_TRUE(PolyphaseHalfbandFilter::configure(filter, 3, true));
    filter.previousInput[1] = 5;
    // Stage 2 lies outside the two-stage setup made later, so this value tells whether configure
    // clears the whole record or just the stages in use.
    filter.stage[2].output[3] = 7;
    EXPECT_FALSE(PolyphaseHalfbandFilter::configure(filter, 0, true));
    EXPECT_FALSE(PolyphaseHalfbandFilter::configure(filter, 5, false));
    // Both refused calls must leave the stage count and the planted history as they were.
    EXPECT_EQ(filter.stages, 3);
    EXPECT_EQ(filter.previousInput[1], 5.0f);
    ASSERT_TRUE(PolyphaseHalfbandFilter::configure(filter, 2, false));
    EXPECT_EQ(filter.stage[1].a, 0.545353651f);
    EXPECT_EQ(filter.stage[1].b, 0.834411919f);
    EXPECT_EQ(filter.previousInput[1], 0.0f);
    EXPECT_EQ(filter.stage[2].output[3], 0.0f);
}

// One shift with the time fed in and the time expected back.
struct TimeCase
{
    std::int32_t difference;
    std::int32_t in;
    std::int32_t out;
};

TEST(EventResampler, ScalesTimesButKeepsTheMarkers)
{
    // The cases with 300 and 1200 are each other's inverse: 300 × 4 = 1200 and 1200 / 4 = 300. The
    // marker cases use difference 1, where a plain shift would change both values.
    const TimeCase cases[] = {
        {1, 0, 0},
        {1, 256, 512},
        {1, std::int32_t(0x80000000u), std::int32_t(0x80000000u)},
        {1, 0x7FFFFFFF, 0x7FFFFFFF},
        {-1, 512, 256},
        {2, 300, 1200},
        {-2, 1200, 300},
    };
    // Source and resampler are new for each case, so exactly one event is expected at the output.
    for (const TimeCase& c : cases) {
        EventOutport source(PortKind::floatValue, 8);
        source.writable<FloatEvent>().push({c.in, 0.5f});
        EventResamplerProcessor resampler(recordOf({PortKind::floatValue}, {PortKind::floatValue}));
        resampler.setShiftDifference(c.difference);
        resampler.connectInport(0, &source);
        resampler.getProcessFunction()(contextOf(16));
        const auto events = eventsOf<FloatEvent>(resampler.getOutport(0));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].time, c.out) << c.difference << " " << c.in;
        EXPECT_EQ(events[0].value, 0.5f);
    }
}

TEST(EventResampler, EventsPastTheCapacityAreCountedNotWritten)
{
    // Room for 200 keeps the source from dropping any of the 100 events, which leaves the
    // resampler's outport as the only limit.
    EventOutport source(PortKind::intValue, 200);
    for (std::int32_t i = 0; i < 100; ++i)
        source.writable<IntEvent>().push({i, i});
    EventResamplerProcessor resampler(recordOf({PortKind::intValue}, {PortKind::intValue}));
    resampler.connectInport(0, &source);
    resampler.getProcessFunction()(contextOf(16));
    const auto* out = resolvedEventBuffer(resampler.getOutport(0));
    EXPECT_EQ(out->count(), out->capacity());
    // The events kept and the events dropped must add up to the 100 offered.
    EXPECT_EQ(out->droppedEvents(), std::uint32_t(100 - out->capacity()));
    // Reserving replaces the outport, so the buffer pointer taken above is not used again and the
    // port is fetched anew below.
    resampler.reserve(100);
    resampler.getProcessFunction()(contextOf(16));
    EXPECT_EQ(eventsOf<IntEvent>(resampler.getOutport(0)).size(), 100u);
}

} // namespace
} // namespace engine
