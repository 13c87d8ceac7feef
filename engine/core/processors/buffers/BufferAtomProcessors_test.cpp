// The buffer writer and reader atoms: capacities, the least delay, the fill, the interpolation
// modes, channel layouts, and writers rebuilt under a running reader.

#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/buffers/BufferAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace engine::buffer_atoms_test {
namespace {

using namespace testsupport;

constexpr std::int32_t block = 64;
constexpr double rate = 48000;

ProcessorCreationRecord writerRecord(PortKind kind, std::int32_t rateShift = 0)
{
    return recordOf({kind}, {}, rateShift, {std::int32_t(rate), block});
}

ProcessorCreationRecord readerRecord(PortKind output)
{
    return recordOf({PortKind::audioMono}, {output}, 0, {std::int32_t(rate), block});
}

// A writer fed by a signal x(frame, channel) and a reader of its buffer, run writer first.
struct Pair
{
    Pair(PortKind writerKind, PortKind readerKind, std::int32_t interpolation, double seconds = 1.0)
        : slot(std::make_shared<CircularBufferSlot>()),
          writer(writerRecord(writerKind), {}, BufferWriterSettings{seconds, slot}),
          reader(readerRecord(readerKind), {}, BufferReaderSettings{interpolation, slot->buffer}),
          signal(block, audioChannels(writerKind))
    {
        writer.connectInport(0, &signal.port);
        reader.connectInport(0, &delay.port);
    }
    // One slice; the reader's output frames, channel-major per frame.
    std::vector<float> slice(const std::function<float(std::int32_t, std::int32_t)>& x,
                             std::int32_t frames = block)
    {
        signal.fill([&](std::int32_t i, std::int32_t c) { return x(position + i, c); });
        writer.getProcessFunction()(contextOf(frames, rate));
        std::vector<float> out;
        if (auto f = reader.getProcessFunction(); !f.isNone()) {
            f(contextOf(frames, rate));
            for (std::int32_t i = 0; i < frames; ++i)
                for (std::int32_t c = 0; c < outputOf(reader).channels; ++c)
                    out.push_back(sampleOf(outputOf(reader), i, c));
        }
        position += frames;
        return out;
    }

    std::shared_ptr<CircularBufferSlot> slot;
    BufferWriterAtomProcessor writer;
    BufferReaderAtomProcessor reader;
    AudioSource signal;
    AudioSource delay{block, 1};
    std::int32_t position = 0;
};

float ramp(std::int32_t frame, std::int32_t channel)
{
    return float(frame + 1) + (channel ? 0.5f : 0.0f);
}

TEST(BufferAtoms, CapacitiesFollowLengthRateAndChannels)
{
    EXPECT_EQ(CircularBuffer::capacityFor(48000, 1.0, 1), 65536);
    EXPECT_EQ(CircularBuffer::capacityFor(48000, 1.0, 2), 131072);
    EXPECT_EQ(CircularBuffer::capacityFor(48000, 0.0, 1), 32);
    EXPECT_EQ(CircularBuffer::capacityFor(48000, -1.0, 4), 32);
    BufferWriterAtomProcessor oversampled(writerRecord(PortKind::audioStereo, 1), {},
                                          BufferWriterSettings{0.5, {}});
    EXPECT_EQ(oversampled.buffer()->capacity(), 131072);
    EXPECT_EQ(oversampled.buffer()->channels(), 2);
}

// A delay of 0 is raised to the least delay, one block plus 16 frames; nothing is read until the
// whole span has been written. Run writer first, the read ends a block later.
TEST(BufferAtoms, NearestReadsWholeFramesFromTheLeastDelay)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo}) {
        Pair pair(kind, kind, 0);
        pair.delay.constant({0});
        EXPECT_EQ(pair.reader.minimumDelay(), std::uint64_t(block + 16));
        const std::int32_t channels = audioChannels(kind);
        std::vector<float> first = pair.slice(ramp);
        EXPECT_TRUE(outputOf(pair.reader).isConstant()) << "not yet written: silence";
        EXPECT_EQ(first[0], 0.0f);
        pair.slice(ramp);
        const std::vector<float> out = pair.slice(ramp);
        for (std::int32_t i = 0; i < block; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
                ASSERT_EQ(out[std::size_t(i * channels + c)], ramp(2 * block + i - 16, c)) << i << " " << c;
    }
}

TEST(BufferAtoms, LinearInterpolatesAndModesSwitchByMessage)
{
    Pair pair(PortKind::audioMono, PortKind::audioMono, 1);
    pair.delay.constant({float((block + 20.25) / rate)});
    for (std::int32_t s = 0; s < 3; ++s)
        pair.slice(ramp);
    const std::vector<float> out = pair.slice(ramp);
    // 20.25 frames behind the end of the written slice; the ramp is linear, so the interpolation
    // is exact.
    for (std::int32_t i = 0; i < block; ++i)
        ASSERT_NEAR(out[std::size_t(i)], ramp(3 * block + i - 20, 0) - 0.25f, 1e-3) << i;
    std::unique_ptr<Arguments> nearest(Arguments::withInt32(0));
    pair.reader.applyAttribute(BufferReaderAtomProcessor::interpolationMessage, nearest.get());
    EXPECT_EQ(pair.slice(ramp)[0], ramp(4 * block - 20, 0));
    std::unique_ptr<Arguments> unknown(Arguments::withInt32(3));
    pair.reader.applyAttribute(BufferReaderAtomProcessor::interpolationMessage, unknown.get());
    EXPECT_TRUE(pair.reader.getProcessFunction().isNone());
}

// The windowed sinc reads a smooth signal where the read centres: 8 frames short of the delay.
TEST(BufferAtoms, FirReadsPerFrameDelays)
{
    buildInterpolationTables();
    const auto sine = [](std::int32_t i, std::int32_t c) {
        return float(std::sin(2 * std::numbers::pi * 440 * i / rate + c));
    };
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo, PortKind::audioQuad}) {
        Pair pair(kind, kind, 2);
        const std::int32_t channels = audioChannels(kind);
        pair.delay.fill([](std::int32_t i, std::int32_t) { return float((block + 100 + i * 0.5) / rate); });
        for (std::int32_t s = 0; s < 5; ++s)
            pair.slice(sine);
        const std::vector<float> out = pair.slice(sine);
        for (std::int32_t i = 0; i < block; ++i) {
            const double behind = block + 100 + i * 0.5 - 8; // frames behind the slice's end
            for (std::int32_t c = 0; c < channels; ++c) {
                const double t = 6 * block + i - behind;
                ASSERT_NEAR(out[std::size_t(i * channels + c)],
                            std::sin(2 * std::numbers::pi * 440 * t / rate + c), 2e-3)
                    << channels << " " << i << " " << c;
            }
        }
    }
}

TEST(BufferAtoms, LayoutsAreAdaptedToTheOutput)
{
    Pair stereoToMono(PortKind::audioStereo, PortKind::audioMono, 0);
    Pair monoToStereo(PortKind::audioMono, PortKind::audioStereo, 0);
    for (Pair* p : {&stereoToMono, &monoToStereo}) {
        p->delay.constant({0});
        p->slice(ramp);
        p->slice(ramp);
    }
    const std::vector<float> mixed = stereoToMono.slice(ramp), spread = monoToStereo.slice(ramp);
    EXPECT_EQ(mixed[0], ramp(2 * block - 16, 0) + 0.25f);
    EXPECT_EQ(spread[0], ramp(2 * block - 16, 0));
    EXPECT_EQ(spread[1], ramp(2 * block - 16, 0));
}

// Delays beyond the buffer are clamped to what it holds; the fill decides per read, and the
// writer's activation starts it again.
TEST(BufferAtoms, LongDelaysAreClampedAndTheFillGuardsEveryRead)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo}) {
        Pair pair(kind, PortKind::audioMono, 0, 0.01); // 480 frames: 512 or 1024 floats
        const std::int32_t frames = pair.writer.buffer()->capacity() / audioChannels(kind);
        pair.delay.constant({100});
        for (std::int32_t s = 0; s < frames / block - 1; ++s) {
            pair.slice(ramp);
            EXPECT_TRUE(outputOf(pair.reader).isConstant()) << s;
        }
        const std::vector<float> out = pair.slice(ramp);
        ASSERT_FALSE(outputOf(pair.reader).isConstant());
        // The oldest frame the buffer still holds, frames − 1 behind the write.
        const float expected = ramp(pair.position - frames + 1, 0);
        EXPECT_EQ(out[0], audioChannels(kind) == 2 ? expected + 0.25f : expected);
        pair.writer.activate();
        pair.slice(ramp);
        EXPECT_TRUE(outputOf(pair.reader).isConstant());
    }
}

// The writer is rebuilt a thousand times while its reader runs: the reader keeps the buffer it
// was built with alive (and gets the new one with its own rebuild); the slices allocate nothing.
TEST(BufferAtoms, ReadersOutliveRebuiltWriters)
{
    auto slot = std::make_shared<CircularBufferSlot>();
    AudioSource signal(block, 2), delay(block, 1);
    signal.fill(ramp);
    delay.constant({0.002f});
    auto writer = std::make_unique<BufferWriterAtomProcessor>(
        writerRecord(PortKind::audioStereo), ProcessorCreationParameters{}, BufferWriterSettings{0.05, slot});
    auto reader = std::make_unique<BufferReaderAtomProcessor>(readerRecord(PortKind::audioStereo),
                                                              ProcessorCreationParameters{},
                                                              BufferReaderSettings{2, slot->buffer});
    double sum = 0;
    for (std::int32_t rebuild = 0; rebuild < 1000; ++rebuild) {
        // Model thread: the writer's new processor replaces the slot's buffer and the old one goes;
        // the reader is rebuilt only every other time.
        writer = std::make_unique<BufferWriterAtomProcessor>(writerRecord(PortKind::audioStereo),
                                                             ProcessorCreationParameters{},
                                                             BufferWriterSettings{0.05, slot});
        writer->connectInport(0, &signal.port);
        if (rebuild % 2 == 0) {
            reader = std::make_unique<BufferReaderAtomProcessor>(
                readerRecord(PortKind::audioStereo), ProcessorCreationParameters{},
                BufferReaderSettings{rebuild % 3, slot->buffer});
            reader->connectInport(0, &delay.port);
        }
        {
            AllocationTrap trap;
            for (std::int32_t s = 0; s < 3; ++s) {
                writer->getProcessFunction()(contextOf(block, rate));
                reader->getProcessFunction()(contextOf(block, rate));
                sum += sampleOf(outputOf(*reader), block - 1, 1);
            }
            ASSERT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_EQ(reader->buffer() == slot->buffer.get(), rebuild % 2 == 0);
    }
    EXPECT_TRUE(std::isfinite(sum) && sum > 0);
}

} // namespace
} // namespace engine::buffer_atoms_test
