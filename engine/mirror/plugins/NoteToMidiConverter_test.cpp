#include "engine/mirror/plugins/NoteToMidiConverter.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "engine/mirror/testsupport/SelectableNotes.h"
#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Its own namespace: the folder's test sources share one translation unit.
namespace kvl::mirror::note_to_midi_test {
namespace {

using base::core::SmartPtr;
using Midi = std::vector<std::vector<int>>; // {frame, status, data 1, data 2} per record

constexpr std::int32_t frames = 32;

engine::BlockContext slice()
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 48000;
    return context;
}

engine::NoteEvent on(std::int32_t frame, std::int32_t key, float velocity = 0.5f)
{
    return {frame * 256, 0, key, velocity, 0, 0, 0, 0};
}
engine::NoteEvent off(std::int32_t frame, std::int32_t key, float velocity = 0.5f)
{
    return {frame * 256, 1, key, velocity, 0, 0, 0, 0};
}
// An expression standing at value from the frame on.
engine::NoteEvent expression(std::int32_t frame, std::int32_t kind, std::int32_t key, float value)
{
    return {frame * 256, kind, key, value, value, 0, 0, 0};
}

using Notes = testsupport::SelectableNotes;

void sourceMessage(EngineObjectNode& destination, std::int32_t message, std::int32_t index,
                   EngineObjectNode& source)
{
    std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withInt32(index));
    arguments->appendNodeRef(&source);
    destination.applyAttribute(message, arguments.get());
}

// The converter of a device whose MIDI destination has sources on channels 0 and 3, writing into
// an in-process context of a plug-in that halves its input.
struct ConverterFixture : ::testing::Test
{
    ConverterFixture()
    {
        instance = SmartPtr<pluginhost::testing::FakePluginInstance>::fromNew(
            new pluginhost::testing::FakePluginInstance(*host, 1));
        instance->inputNames = {"In"};
        instance->outputNames = {"Out"};
        context = SmartPtr<pluginhost::LocalPluginAudioContext>::fromNew(
            new pluginhost::LocalPluginAudioContext(*instance));
        instance->setAudioContext(context);
        sourceMessage(destination, core::line::destination_io_bus::message::sourceInserted, 0, channel0.node);
        sourceMessage(destination, core::line::destination_io_bus::message::sourceInserted, 1, channel3.node);
        converter->setAudioContext(context.get());
        converter->setMidiNoteDestination(&destination);
        converter->updateMpeMode(false, false);
    }
    ~ConverterFixture() override { instance->releaseAudioContext(); }

    // One slice: the events of channel 0's source in, the MIDI records out.
    Midi run(const std::vector<engine::NoteEvent>& events = {})
    {
        channel0.set(events);
        context->clearCounts();
        converter->convert(slice());
        Midi out;
        for (std::int32_t i = 0; i < context->eventInUsed(); ++i) {
            const auto r = context->eventIn(i);
            EXPECT_EQ(r.kind, 0);
            out.push_back({r.frame, r.status, r.data1, r.data2});
        }
        channel0.set({});
        channel3.set({});
        return out;
    }

    SmartPtr<pluginhost::PluginHost> host =
        SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(44100, frames));
    SmartPtr<pluginhost::testing::FakePluginInstance> instance;
    SmartPtr<pluginhost::LocalPluginAudioContext> context;
    EngineDeviceMidiNoteDestinationNode destination{nullptr};
    Notes channel0{0, 512};
    Notes channel3{3, 512};
    std::unique_ptr<NoteToMidiConverter> converter = std::make_unique<NoteToMidiConverter>();
};

using NoteToMidiConversion = ConverterFixture;

TEST_F(NoteToMidiConversion, PerChannelNotesAndPressure)
{
    EXPECT_EQ(run({on(0, 60, 0.0f), on(2, 61, 1.0f), off(4, 60, 0.5f), expression(4, 6, 61, 1.0f)}),
              (Midi{{0, 0x90, 60, 1}, {2, 0x90, 61, 127}, {4, 0x80, 60, 64}}));
    // Pressure reaches the plug-in at the start of the next slice, as polyphonic key pressure.
    EXPECT_EQ(run(), (Midi{{0, 0xA0, 61, 127}}));
    // A held key struck again ends its note first, with velocity 0.
    EXPECT_EQ(run({on(3, 61, 1.0f)}), (Midi{{3, 0x80, 61, 0}, {3, 0x90, 61, 127}}));
}

TEST_F(NoteToMidiConversion, ChannelThreeSourcePlaysOnChannelThreeAndItsRemovalEndsItsNotes)
{
    channel3.set({on(1, 64), {2 * 256, 7, 0, std::bit_cast<float>(0x00402BB0u), 0, 0, 0, 0}});
    EXPECT_EQ(run(), (Midi{{1, 0x93, 64, 64}, {2, 0xB3, 43, 64}}));
    sourceMessage(destination, core::line::destination_io_bus::message::sourceRemoved, 1, channel3.node);
    EXPECT_EQ(run(), (Midi{{0, 0x83, 64, 64}}));
    EXPECT_EQ(destination.channels(), 0);
    EXPECT_EQ(run(), Midi{});
}

// The start-up messages, then a note whose pitch change comes at its own frame: the member
// channel's expressions go out before its note-on.
TEST_F(NoteToMidiConversion, MpeStartsTheZoneAndGivesEachNoteAMemberChannel)
{
    converter->updateMpeMode(false, true);
    EXPECT_EQ(run({on(2, 60), expression(2, 2, 60, 48.0f)}),
              (Midi{{0, 0xB0, 127, 15},
                    {1, 0xB0, 100, 0},
                    {1, 0xB0, 101, 0},
                    {1, 0xB0, 36, 0},
                    {1, 0xB0, 6, 48},
                    {2, 0xE1, 0x7F, 0x7F},
                    {2, 0xB1, 10, 64},
                    {2, 0xB1, 74, 64}, // pressure 0 equals the last value written: not sent
                    {2, 0x91, 60, 64}}));
    const struct
    {
        std::int32_t kind;
        float value;
        Midi expected;
    } changes[] = {
        {2, -48.0f, {{0, 0xE1, 0, 0}}},  {2, 0.0f, {{0, 0xE1, 0, 64}}}, // 8192
        {6, 1.0f, {{0, 0xD1, 127, 0}}},  {4, -1.0f, {{0, 0xB1, 10, 0}}},
        {5, 1.0f, {{0, 0xB1, 74, 127}}}, {5, 1.0f, {}}, // unchanged: nothing
    };
    for (const auto& change : changes) {
        EXPECT_EQ(run({expression(5, change.kind, 60, change.value)}), Midi{});
        EXPECT_EQ(run(), change.expected) << "kind " << change.kind << " value " << change.value;
    }
    // An expression for a key that no member channel holds goes nowhere.
    EXPECT_EQ(run({expression(0, 2, 70, 12.0f)}), Midi{});
    EXPECT_EQ(run(), Midi{});
}

TEST_F(NoteToMidiConversion, SixteenthMpeNotePlaysOnTheMasterChannel)
{
    converter->updateMpeMode(true, false);
    std::vector<engine::NoteEvent> chord;
    for (std::int32_t k = 0; k < 16; ++k)
        chord.push_back(on(0, 40 + k));
    const Midi out = run(chord);
    Midi noteOns;
    for (const auto& r : out)
        if ((r[1] & 0xF0) == 0x90)
            noteOns.push_back(r);
    ASSERT_EQ(noteOns.size(), 16u);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(noteOns[std::size_t(k)], (std::vector<int>{0, 0x90 | (k + 1), 40 + k, 64}));
    EXPECT_EQ(noteOns[15], (std::vector<int>{0, 0x90, 55, 64}));
    // A freed member channel takes the next note.
    EXPECT_EQ(run({off(1, 45), on(2, 90)}), (Midi{{1, 0x86, 45, 64}, {2, 0x96, 90, 64}}));
}

// More notes at one frame than the queue holds: the excess is dropped and counted, the queued
// ones all played; the context's area keeps its 256.
TEST_F(NoteToMidiConversion, NotesBeyondTheQueueAreDroppedNotWrapped)
{
    std::vector<engine::NoteEvent> burst;
    for (std::int32_t n = 0; n < 300; ++n)
        burst.push_back(on(0, n % 128));
    const Midi out = run(burst);
    EXPECT_EQ(converter->droppedNotes(), 44);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[0], (std::vector<int>{0, 0x90, 0, 64}));
}

// A test plug-in hosted in process on this thread, with its context, fed by a converter that reads
// one note source; started for processing.
struct HostedPlugin
{
    explicit HostedPlugin(const char* file)
    {
        instance = host->createVst2Instance(1, (std::string(TENVOL_TESTPLUGIN_DIR "/") + file).c_str(), 0);
        context = SmartPtr<pluginhost::LocalPluginAudioContext>::fromNew(
            new pluginhost::LocalPluginAudioContext(*instance));
        instance->setAudioContext(context);
        instance->resume();
        converter->setAudioContext(context.get());
        converter->setNoteSource(&notes.port);
        converter->updateMpeMode(false, true);
        context->startProcessing();
    }
    ~HostedPlugin()
    {
        context->stopProcessing();
        instance->close();
        instance->releaseAudioContext();
    }
    void slice(const engine::BlockContext& block)
    {
        context->clearCounts();
        converter->convert(block);
        context->process(block.frames, true, true);
    }

    SmartPtr<pluginhost::PluginHost> host =
        SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(44100, frames));
    SmartPtr<pluginhost::PluginInstance> instance;
    SmartPtr<pluginhost::LocalPluginAudioContext> context;
    Notes notes{0, 64};
    std::unique_ptr<NoteToMidiConverter> converter = std::make_unique<NoteToMidiConverter>();
};

// The MIDI echo test plug-in sends back what the converter gave it, in order.
TEST(NoteToMidiThroughAPlugin, TheEchoPluginReceivesTheConvertedMessages)
{
    HostedPlugin echo("tvt-echo.so");
    echo.notes.set({on(3, 60, 1.0f), expression(3, 2, 60, -48.0f), off(9, 60, 0.0f)});
    echo.slice(slice());
    Midi in, out;
    for (std::int32_t i = 0; i < echo.context->eventInUsed(); ++i) {
        const auto r = echo.context->eventIn(i);
        in.push_back({r.frame, r.status, r.data1, r.data2});
    }
    for (std::int32_t i = 0; i < echo.context->eventOutUsed(); ++i) {
        const auto r = echo.context->eventOut(i);
        out.push_back({r.frame, r.status, r.data1, r.data2});
    }
    EXPECT_EQ(in.size(), 10u); // five start-up messages, bend, pan, timbre, note-on, note-off
    EXPECT_EQ(out, in);
    EXPECT_EQ(out.back(), (std::vector<int>{9, 0x81, 60, 1}));
}

// The context's process and the conversion with the gain test plug-in, 1,000 slices.
TEST(NoteToMidiThroughAPlugin, SlicesAllocateNothing)
{
    HostedPlugin gain("tvt-gain.so");
    gain.slice(slice());
    const engine::BlockContext block = slice();
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t s = 0; s < 1000; ++s) {
        const engine::NoteEvent events[] = {on(0, 60 + s % 8), expression(1, 2, 60 + s % 8, float(s % 5)),
                                            off(9, 60 + (s + 4) % 8)};
        gain.notes.set(events);
        gain.slice(block);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace kvl::mirror::note_to_midi_test
