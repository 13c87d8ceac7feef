/*
 * Builds small routing graphs out of bare nodes, runs them slice by slice by hand and compares
 * what comes out. Sources with fixed content feed destinations, selectors and components; they are
 * wired by the same messages the model posts, by connectInport or by direct calls, and a result is
 * read only after the process call that produces it. A scripted audio device and a recording MIDI
 * sender take the place of hardware. Where a node should forward rather than copy, the tests
 * compare buffer or outport addresses instead of samples. The last test repeats much of this under
 * an allocation trap.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/runtime/MidiSender.h"
#include "engine/core/runtime/NoteInputRings.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/core/testsupport/EngineTestSupport.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "engine/mirror/routing/HardwareNoteDestinationNode.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/testsupport/SelectableNotes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <span>
#include <vector>

namespace kvl::mirror {
namespace {

using ArgumentsPtr = std::unique_ptr<engine::Arguments>;

constexpr std::int32_t blockFrames = 64;

// Fills in only the length and the sample rate; the rest of the context keeps its defaults. The
// rate matches the one ChannelDevice reports.
engine::BlockContext slice(std::int32_t frames = blockFrames)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 48000;
    return context;
}

// A selectable audio source whose forwarded outport holds one frame repeated over the block.
struct Signal
{
    // The node keeps the address of this object's own port, so a Signal must stay where it was
    // built and outlive whatever reads the node. The port is declared first and therefore exists
    // before the node and is destroyed after it.
    Signal(std::vector<float> frame) : port(1024, std::int32_t(frame.size())), node(nullptr, 0)
    {
        engine::AudioBuffer* buffer = port.buffer();
        buffer->stride = buffer->channels;
        // All 1024 frames are filled, so a slice of any length up to that reads the same frame
        // throughout.
        for (std::int32_t f = 0; f < 1024; ++f)
            std::copy(frame.begin(), frame.end(), buffer->data() + std::size_t(f) * frame.size());
        node.setForwardedOutport(&port);
    }
    engine::AudioOutport port;
    SelectableAudioSourceNode node;
};

using Notes = testsupport::SelectableNotes;

// Sends the message a destination gets when the model adds a source: the index first, then the
// node reference. The record is freed on return, so a destination cannot rely on it afterwards.
void insert(EngineObjectNode& destination, std::int32_t index, EngineObjectNode& source)
{
    ArgumentsPtr arguments(engine::Arguments::withInt32(index));
    arguments->appendNodeRef(&source);
    destination.applyAttribute(core::line::destination_io_bus::message::sourceInserted, arguments.get());
}

void remove(EngineObjectNode& destination, std::int32_t index, EngineObjectNode& source)
{
    ArgumentsPtr arguments(engine::Arguments::withInt32(index));
    arguments->appendNodeRef(&source);
    destination.applyAttribute(core::line::destination_io_bus::message::sourceRemoved, arguments.get());
}

// Flattens the frames in channel order, stepping by the buffer's stride: two frames of a stereo
// buffer give four values, left, right, left, right.
std::vector<float> firstFrames(const engine::AudioBuffer* buffer, std::int32_t frames)
{
    std::vector<float> values;
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < buffer->channels; ++c)
            values.push_back(buffer->data()[std::size_t(f * buffer->stride + c)]);
    return values;
}

// The destinations' mixes, each compared on the first two frames (a constant buffer repeats its
// one frame there).
TEST(RoutingNodes, AudioDestinationsMixTheirSources)
{
    struct Case
    {
        const char* name;
        std::int32_t channels;
        std::vector<std::vector<float>> sources;
        std::vector<float> expected;
        bool constant;
    };
    // The samples are sums of powers of two, so the mixes are exact and can be compared with ==. A
    // mono bus takes the mean of a stereo source: (1 + 0) / 2 = 0.5, and in the second case 0.25 +
    // (0.5 + 1) / 2 = 1. A stereo bus adds without scaling or clipping: 0.25 + 0.5 + 1 = 1.75.
    const Case cases[] = {
        {"mono of a stereo (1, 0) source", 1, {{1.0f, 0.0f}}, {0.5f, 0.5f}, false},
        {"mono of a mono and a stereo source", 1, {{0.25f}, {0.5f, 1.0f}}, {1.0f, 1.0f}, false},
        {"stereo of one source", 2, {{0.25f, 0.5f}}, {0.25f, 0.5f, 0.25f, 0.5f}, false},
        {"stereo of three sources",
         2,
         {{0.125f, 0.25f}, {0.25f, 0.5f}, {0.5f, 1.0f}},
         {0.875f, 1.75f, 0.875f, 1.75f},
         false},
        {"stereo of none", 2, {}, {0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"a four-channel bus stays silent", 4, {{1.0f, 1.0f}}, {0.0f, 0.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer because growing the vector would otherwise move a Signal away from the
        // address its node points to. Declared before the destination, so that the listed nodes
        // outlive it.
        std::vector<std::unique_ptr<Signal>> signals;
        AudioDestinationNode destination(nullptr, 1024, c.channels);
        for (const auto& frame : c.sources) {
            signals.push_back(std::make_unique<Signal>(frame));
            // The current count as the index appends, which keeps the sources in the order of the
            // table.
            insert(destination, destination.sourceCount(), signals.back()->node);
        }
        destination.mixDown(slice());
        const engine::AudioBuffer* out = destination.outputBuffer();
        EXPECT_EQ(out->isConstant(), c.constant);
        const std::int32_t frames = c.constant ? 1 : 2;
        std::vector<float> got = firstFrames(out, frames);
        if (c.constant)
            got.insert(got.end(), got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
}

// A source that leaves a note destination ends, in the next slice, the keys that it alone held,
// however many sources stay; a key another source holds goes on.
TEST(RoutingNodes, ANoteDestinationEndsTheKeysOfASourceThatLeaves)
{
    // Two sources leave one behind after the removal, three leave two, the third being silent
    // throughout.
    for (std::int32_t sources : {2, 3}) {
        SCOPED_TRACE(sources);
        std::vector<std::unique_ptr<Notes>> notes;
        NoteDestinationNode destination(nullptr);
        for (std::int32_t i = 0; i < sources; ++i) {
            notes.push_back(std::make_unique<Notes>());
            insert(destination, i, notes.back()->node);
        }
        // An event starts with time, kind, key and value, kind 0 being a note-on. The first source
        // holds 60 and 62, the second only 62, so just 60 loses its last holder when the first one
        // goes.
        notes[0]->set({{0, 0, 60, 0.8f, 0, 0, 0, 0}, {256, 0, 62, 0.8f, 0, 0, 0, 0}});
        notes[1]->set({{512, 0, 62, 0.8f, 0, 0, 0, 0}});
        destination.processBlock(slice());
        EXPECT_EQ(destination.merged().count(), 3);
        // With every source emptied, whatever the next slice contains was made by the destination
        // itself.
        for (auto& n : notes)
            n->set({});
        remove(destination, 0, notes[0]->node);
        destination.processBlock(slice());
        const auto& merged = destination.merged();
        ASSERT_EQ(merged.count(), 1);
        EXPECT_EQ(merged[0].kind, 1);
        EXPECT_EQ(merged[0].key, 60);
        EXPECT_EQ(merged[0].time, 0);
        EXPECT_EQ(merged[0].value, 0.5f);
        EXPECT_TRUE(destination.isHeld(62));
        // The note-off must not repeat: the key is no longer held after the slice that ended it.
        destination.processBlock(slice());
        EXPECT_EQ(destination.merged().count(), 0) << "once only";
    }
}

// Delay 0 hands out the source's own outport; 256 frames hand out the delay's, which carries the
// source's signal 256 frames later.
TEST(RoutingNodes, TheSourceSelectorDelaysByItsCompensationDelay)
{
    Signal signal({1.0f, 0.5f});
    SourceSelectorNode selector(nullptr, &signal.node, 0);
    // The address is compared, not the samples: without a delay the signal is forwarded and no
    // buffer lies in between.
    EXPECT_EQ(selector.selectedAudioOutport(), &signal.port);

    selector.applyAttribute(core::line::source_selector::message::compensationDelay,
                            ArgumentsPtr(SourceSelectorNode::compensationDelayArguments(256)).get());
    ASSERT_EQ(selector.compensationDelay(), 256);
    // Fetched again after the message, since the outport handed out before it is still the
    // undelayed one.
    const engine::Outport* delayed = selector.selectedAudioOutport();
    ASSERT_NE(delayed, &signal.port);
    // 256 frames are four slices of 64, so slices 0 to 3 carry the silence the delay starts with
    // and slice 4 is the first to carry the signal.
    for (std::int32_t s = 0; s < 5; ++s) {
        selector.process(slice());
        const engine::AudioBuffer* out = engine::resolvedAudioBuffer(delayed);
        const std::vector<float> frame = firstFrames(out, 1);
        EXPECT_EQ(frame, (s < 4 ? std::vector<float>{0.0f, 0.0f} : std::vector<float>{1.0f, 0.5f}))
            << "slice " << s;
    }
}

// The monitoring router mixes its destination; mono preview puts the mean on both channels.
TEST(RoutingNodes, MonoPreviewAveragesTheChannels)
{
    Signal left({1.0f, 0.0f});
    MonitoringRouterNode router(nullptr, 1024);
    // Both nodes are handed to the router by adopt and the test never deletes them; the plain
    // pointers only serve to wire and read them.
    auto* destination = new MonitoringRouterAudioDestinationNode(nullptr, 1024, 2);
    auto* source = new SendAudioSourceNode(nullptr);
    router.adopt(destination, source);
    insert(*destination, 0, left.node);
    router.processBlock(slice());
    EXPECT_EQ(firstFrames(router.outputBuffer(), 1), (std::vector<float>{1.0f, 0.0f}));
    router.applyAttribute(core::line::monitoring_router::message::monoPreview,
                          ArgumentsPtr(engine::Arguments::withBool(true)).get());
    router.processBlock(slice());
    // (1 + 0) / 2 = 0.5 on both channels. Two frames are read to show that the mean holds beyond
    // the first.
    EXPECT_EQ(firstFrames(router.outputBuffer(), 2), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    // The send source offers the router's own buffer, so later changes to the mix reach it without
    // a copy.
    EXPECT_EQ(engine::resolvedAudioBuffer(source->audioOutport()), router.outputBuffer());
}

// A device whose input channel c carries (c + 1) / 8 on every frame.
class ChannelDevice final : public engine::IoDevice
{
public:
    void open() override {}
    void start(std::int64_t) override {}
    void stop() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    double sampleRate() const override { return 48000; }
    std::int32_t blockSize() const override { return blockFrames; }
    // Input latency 10 × (c + 1) frames; output latency 7; channels 4 and up fed by other programs.
    std::int32_t inputLatency(std::int32_t c) const override { return 10 * (c + 1); }
    std::int32_t outputLatency() const override { return 7; }
    // Sets the boundary that the recording test relies on: channel 2 counts as hardware, channel 5
    // does not.
    bool isInputPhysical(std::int32_t c) const override { return c < 4; }
    void readInputs(engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                    std::int32_t frames, std::int32_t) override
    {
        // Entry c of the channel list names the device channel that goes into buffer channel c, so
        // the order of a routing shows in the result. Device channel 3 gives 4 / 8 = 0.5; eighths
        // are exact in a float.
        for (std::int32_t f = 0; f < frames; ++f)
            for (std::int32_t c = 0; c < count; ++c)
                buffer->data()[std::size_t(f * buffer->stride + c)] = float(channels[c] + 1) / 8;
    }
    void writeOutputs(const engine::AudioBuffer*, const std::int32_t*, std::int32_t, std::int32_t,
                      std::int32_t) override
    {
    }
    std::int32_t inputChannelCount() const override { return 16; }
    std::int32_t outputChannelCount() const override { return 2; }
};

// Hardware sources read their routed device channels: a mono bus its first channel into both.
TEST(RoutingNodes, HardwareSourcesReadTheirRoutedChannels)
{
    struct Case
    {
        const char* name;
        std::int32_t busType;
        std::vector<std::int8_t> routing;
        std::vector<float> expected; // the first frame
        bool constant;
    };
    // Expected values follow (channel + 1) / 8: channels 2 and 5 give 0.375 and 0.75, and 6 and 7
    // give 0.875 and 1. A stereo bus with a single routed channel repeats it on both sides. The
    // last case has a valid routing, so its silence comes from the bus type alone.
    const Case cases[] = {
        {"mono on device channel 3", HardwareAudioSourceNode::monoBus, {3}, {0.5f, 0.5f}, false},
        {"stereo on 2 and 5", HardwareAudioSourceNode::stereoBus, {2, 5}, {0.375f, 0.75f}, false},
        {"stereo routed to one channel", HardwareAudioSourceNode::stereoBus, {1}, {0.25f, 0.25f}, false},
        {"ten channels use the first eight",
         HardwareAudioSourceNode::stereoBus,
         {6, 7, 1, 1, 1, 1, 1, 1, 1, 1},
         {0.875f, 1.0f},
         false},
        {"no routing is the constant zero", HardwareAudioSourceNode::stereoBus, {}, {0.0f, 0.0f}, true},
        {"another bus type is the constant zero", 2, {3}, {0.0f, 0.0f}, true},
    };
    ChannelDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HardwareAudioSourceNode source(nullptr, 1024, c.busType);
        // The routing goes in as a message before the read, which fills the buffer from the
        // channels set at that moment.
        source.applyAttribute(
            core::line::engine_hardware_audio_source::message::channelRouting,
            ArgumentsPtr(core::line::pack(core::line::Block::of(std::span<const std::int8_t>(c.routing))))
                .get());
        source.readInput(device, slice());
        const engine::AudioBuffer* out = source.audioBuffer();
        EXPECT_EQ(out->isConstant(), c.constant);
        EXPECT_EQ(firstFrames(out, 1), c.expected);
    }
}

// A hardware destination takes its channel routing (the first eight of its bytes, in use while it
// has any) and its cue-and-preview switch from the model's messages; a record of another shape
// changes nothing.
TEST(RoutingNodes, HardwareDestinationsTakeTheirRoutingAndCueSwitch)
{
    namespace own = core::line::engine_hardware_audio_destination;
    // Packs the bytes as a block record, the shape the destination accepts for a routing.
    const auto routing = [](std::vector<std::int8_t> bytes) {
        return ArgumentsPtr(core::line::pack(core::line::Block::of(std::span<const std::int8_t>(bytes))));
    };
    EngineHardwareAudioDestinationNode destination(nullptr, 1024, 2);
    // Ten bytes go in and the two trailing 9s are dropped. The order is kept as given, not sorted.
    destination.applyAttribute(own::message::channelRouting, routing({5, 6, 7, 0, 1, 2, 3, 4, 9, 9}).get());
    EXPECT_EQ(
        std::vector<std::int32_t>(destination.channelRouting().begin(), destination.channelRouting().end()),
        (std::vector<std::int32_t>{5, 6, 7, 0, 1, 2, 3, 4}));
    EXPECT_TRUE(destination.isInUse());
    // A lone int32 is not a block, so the eight channels of the previous message stay in force.
    destination.applyAttribute(own::message::channelRouting,
                               ArgumentsPtr(engine::Arguments::withInt32(1)).get());
    EXPECT_EQ(destination.channelRouting().size(), 8u);
    destination.applyAttribute(own::message::shouldBeUsedForCueAndPreview,
                               ArgumentsPtr(engine::Arguments::withBool(true)).get());
    EXPECT_TRUE(destination.usedForCueAndPreview());
    // An empty block, unlike the record above, is a valid routing: it clears the channels and
    // takes the destination out of use.
    destination.applyAttribute(own::message::channelRouting, routing({}).get());
    EXPECT_TRUE(destination.channelRouting().empty());
    EXPECT_FALSE(destination.isInUse());
}

// A recording of an input is moved earlier by what the device adds: the routed first channel's
// input latency, and for a hardware channel the output latency too; nothing without compensation,
// a device or a routing. Selectable sources keep their own delay, sends none; notes from outside
// take the recorder's frames.
TEST(RoutingNodes, RecordingCompensationFollowsTheDevicesLatencies)
{
    ChannelDevice device;
    struct Case
    {
        const char* name;
        // The first member says whether to compensate at all, the second is the device whose
        // latencies are asked for.
        RecordingLatency latency;
        std::vector<std::int8_t> routing;
        std::int32_t expected; // extra 3, base 100
    };
    // Only the first routed channel counts: for {2, 3} it is channel 2, with 10 × 3 = 30 frames of
    // input latency, plus base 100, extra 3 and output latency 7, which makes 140. Channel 5 is
    // not physical, so the extra and the output latency are left out and 100 + 60 = 160 remains.
    const Case cases[] = {
        {"hardware channel 2", {true, &device}, {2, 3}, 100 + 30 + 3 + 7},
        {"channel fed by a program", {true, &device}, {5}, 100 + 60},
        {"not compensating", {false, &device}, {2}, 0},
        {"no device", {true, nullptr}, {2}, 0},
        {"no routing", {true, &device}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HardwareAudioSourceNode source(nullptr, 1024, HardwareAudioSourceNode::stereoBus);
        source.setChannelRouting(c.routing);
        const AudioSourceNode& audio = source;
        EXPECT_EQ(audio.recordingCompensationDelay(c.latency, 3, 100), c.expected);
    }
    // Built with a delay of 42, which comes back whatever the device, the extra and the base are.
    SelectableAudioSourceNode selectable(nullptr, 42);
    const AudioSourceNode& picked = selectable;
    EXPECT_EQ(picked.recordingCompensationDelay({true, &device}, 3, 100), 42);
    const SendAudioSourceNode send(nullptr);
    EXPECT_EQ(send.recordingCompensationDelay({true, &device}, 3, 100), 0);
    const ComputerKeyboardSourceNode keyboard(nullptr);
    EXPECT_EQ(keyboard.recordingCompensationDelay(64), 64);
    // A selectable note source built with delay 0 answers 0, where the keyboard above passes the
    // given 64 frames through.
    const SelectableNoteSourceNode notes(nullptr, 0);
    const NoteSourceNode& trackNotes = notes;
    EXPECT_EQ(trackNotes.recordingCompensationDelay(64), 0);
}

// A track that owns a selector hears of each selection the application makes, and reads the live
// notes with pitch bends turned into pitch expressions of the held keys by its own ranges.
class OwningTrack final : public SourceSelectorOwner
{
public:
    void selectedSourceChanged() override { ++changes; }
    engine::PitchBendConversion pitchBendConversion() const noexcept override { return conversion; }
    int changes = 0;
    // Enabled, with a full bend down worth -12 semitones and a full bend up worth 2. The unequal
    // ranges make a mixed-up direction show in the results.
    engine::PitchBendConversion conversion{true, -12, 2};
};

// A pitch-bend word of the 14-bit value on MIDI channel 0, as a raw-message note event.
engine::NoteEvent bend(std::int32_t time, std::int32_t value)
{
    // Status byte lowest, then the low seven bits of the value, then the high seven: 16383 gives
    // 0x7F7FE0 and the centre, 8192, gives 0x4000E0. The word travels in the float value field as
    // a bit pattern, so it must be cast back and not converted as a number.
    const std::uint32_t word = 0xE0u | std::uint32_t(value & 0x7F) << 8 | std::uint32_t(value >> 7) << 16;
    return {time, 7, 0, std::bit_cast<float>(word), 0, 0, 0, 0};
}

// The steps build on each other: room for the expanded notes is made first, then the keyboard is
// selected, and the later slices rely on keys and bends left over from the earlier ones.
TEST(RoutingNodes, AnOwnedSelectorExpandsPitchBendsAndTellsItsTrack)
{
    Notes keys;
    ComputerKeyboardSourceNode keyboard(nullptr);
    OwningTrack track;
    SourceSelectorNode selector(nullptr, nullptr, 0);
    selector.setOwner(&track);
    // Resolves the outport on each call, because the swap below changes the buffer behind it.
    const auto room = [&] { return engine::resolvedEventBuffer(selector.expandedNoteOutport())->capacity(); };
    // The expanded notes' room comes ahead of the first selection of a note source.
    EXPECT_EQ(room(), 1);
    // A selector constructed with a note source already has its room, so there is nothing to
    // prepare.
    EXPECT_EQ(SourceSelectorNode(nullptr, &keyboard, 0).prepareExpandedRoom(), nullptr) << "built with it";
    const ArgumentsPtr selectKeyboard(engine::Arguments::withNodeRef(&keyboard));
    // Planning answers whether the message needs room made beforehand. A change of delay does not,
    // even with a node in its record; a first note source does.
    EXPECT_FALSE(
        selector.planMessage(core::line::source_selector::message::compensationDelay, selectKeyboard.get()));
    EXPECT_TRUE(
        selector.planMessage(core::line::source_selector::message::selectedSource, selectKeyboard.get()));
    std::unique_ptr<PreparedSwap> swap = selector.prepareExpandedRoom();
    ASSERT_NE(swap, nullptr);
    // The answer turns to false as soon as the room is prepared, before it is swapped in, so a
    // second selection does not prepare it twice.
    EXPECT_FALSE(
        selector.planMessage(core::line::source_selector::message::selectedSource, selectKeyboard.get()));
    {
        // The trap covers the swap alone: the memory has to be obtained in prepareExpandedRoom,
        // which ran before it.
        engine::testsupport::AllocationTrap trap;
        swap->swapIn();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(room(), SourceSelectorNode::expandedCapacity);
    selector.select(&keyboard);
    EXPECT_EQ(track.changes, 0) << "only the application's selections are told";
    selector.applyAttribute(core::line::source_selector::message::selectedSource,
                            ArgumentsPtr(engine::Arguments::withNodeRef(&keyboard)).get());
    EXPECT_EQ(track.changes, 1);

    // Copies the events out, since the next process call rewrites the buffer.
    const auto expanded = [&] {
        const auto* buffer = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
            engine::resolvedEventBuffer(selector.expandedNoteOutport()));
        return std::vector<engine::NoteEvent>(buffer->begin(), buffer->end());
    };
    // Up a full bend is 2 semitones, down a full bend 12; a key struck under a bend takes it.
    keyboard.notes().clear();
    // The key comes before the bend, so the bend finds it held and becomes one expression for key
    // 60. 16383 lies 8191 above the centre, which gives 2 × 8191 / 8192, just short of 2
    // semitones.
    keyboard.notes().push({0, 0, 60, 1.0f, 0, 0, 0, 0});
    keyboard.notes().push(bend(256, 16383));
    selector.process(slice());
    std::vector<engine::NoteEvent> out = expanded();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, 0);
    EXPECT_EQ(out[1].kind, 2);
    EXPECT_EQ(out[1].key, 60);
    EXPECT_NEAR(out[1].value, 2.0f * 8191 / 8192, 1e-6);

    // Key 60 is still held from the previous slice although this one does not mention it. A value
    // of 0 lies 8192 below the centre and gives the full -12. The three events are the expression
    // for 60, the note-on of 64 and the expression that 64 takes on when struck.
    keyboard.notes().clear();
    keyboard.notes().push(bend(0, 0));
    keyboard.notes().push({512, 0, 64, 1.0f, 0, 0, 0, 0});
    selector.process(slice());
    out = expanded();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].key, 60);
    EXPECT_FLOAT_EQ(out[0].value, -12.0f);
    EXPECT_EQ(out[2].kind, 2);
    EXPECT_EQ(out[2].key, 64);
    EXPECT_FLOAT_EQ(out[2].value, -12.0f);

    // Conversion off passes the bend on as it came.
    track.conversion.enabled = false;
    // No message announces the changed flag: the selector goes by what its owner answers when the
    // slice is processed. The bend keeps kind 7 instead of becoming an expression.
    keyboard.notes().clear();
    keyboard.notes().push(bend(0, 8192));
    selector.process(slice());
    out = expanded();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, 7);

    // A direct selection tells the owner when its second argument is true, unlike the one-argument
    // call above.
    selector.select(&keys.node, true);
    EXPECT_EQ(track.changes, 2);
}

// An audio sidechain without a selected source passes its inport's signal, and silence without one.
TEST(RoutingNodes, AnAudioSidechainFallsBackToItsInport)
{
    Signal fallback({0.25f, 0.75f});
    // The component owns the selector it is given, so the test does not delete it.
    SidechainAudioSourceRoutingComponentNode sidechain(nullptr, new SourceSelectorNode(nullptr, nullptr, 0));
    // The outport is pointed anew by processBlock, so each change of wiring below needs another
    // call before it shows.
    sidechain.processBlock(slice());
    EXPECT_EQ(engine::resolvedAudioBuffer(sidechain.getOutport(0)), engine::silentStereoOutport().buffer());
    sidechain.connectInport(0, &fallback.port);
    sidechain.processBlock(slice());
    EXPECT_EQ(engine::resolvedAudioBuffer(sidechain.getOutport(0)), fallback.port.buffer());

    Signal selected({0.5f, 0.5f});
    // The inport stays connected, which shows that the selected source takes precedence over it.
    sidechain.selector()->select(&selected.node);
    sidechain.processBlock(slice());
    EXPECT_EQ(engine::resolvedAudioBuffer(sidechain.getOutport(0)), selected.port.buffer());
}

// Counts messages into a fixed array: posting allocates nothing.
class ArraySender final : public engine::MidiSender
{
public:
    void prepareOutput(const base::core::String&, std::int32_t) override {}
    void acquireOutput(const base::core::String&, std::int32_t slot) override { acquired.push_back(slot); }
    void releaseOutput(std::int32_t slot) noexcept override { released.push_back(slot); }
    void postShortMessage(std::int32_t slot, std::uint32_t message) noexcept override
    {
        lastSlot = slot;
        // Messages past the 64th are counted but not stored, so a long run cannot write beyond the
        // array.
        if (count < std::int32_t(messages.size()))
            messages[std::size_t(count)] = message;
        ++count;
    }

    std::array<std::uint32_t, 64> messages{};
    std::int32_t count = 0;
    std::int32_t lastSlot = -1;
    std::vector<std::int32_t> acquired;
    std::vector<std::int32_t> released;
};

// A MIDI out component whose channel inport carries 9 makes the hardware destination that lists its
// source send on channel 9; the destination holds its output while it has one.
TEST(RoutingNodes, MidiOutSendsOnTheChannelOfItsChannelInport)
{
    ArraySender sender;
    engine::EventOutport notes(engine::PortKind::note, 8);
    notes.writable<engine::NoteEvent>().push({0, 0, 60, 1.0f, 0, 0, 0, 0});
    engine::EventOutport channel(engine::PortKind::intParameter, 4);
    auto& values = channel.writable<engine::IntEvent>();
    // The lowest int32 as a time puts channel 0 in force before the slice starts; the second value
    // replaces it with 9 at time 0, in time for the note there.
    values.push({std::int32_t(0x80000000), 0});
    values.push({0, 9});

    auto* source = new SelectableNoteSourceNode(nullptr, 0);
    NoteOutDestinationRoutingComponentNode midiOut(nullptr, source);
    EXPECT_EQ(midiOut.inportKind(1), engine::PortKind::intParameter);
    midiOut.connectInport(0, &notes);
    midiOut.connectInport(1, &channel);
    {
        // The inner scope ends the destination before the component that owns its listed source
        // and before the sender, and lets the test look at what destruction releases.
        HardwareNoteDestinationNode destination(nullptr, &sender, 4, base::core::String("Out"));
        EXPECT_TRUE(destination.isOutputOpen());
        insert(destination, 0, *source);
        // Has to run before sendEvents: it is the step that hands the channel to the source from
        // which the destination reads.
        midiOut.processBlock(slice());
        destination.sendEvents(slice());
        ASSERT_EQ(sender.count, 1);
        // 0x90 with channel 9 in the low four bits is 0x99, and the note's value 1.0 becomes
        // velocity 127.
        EXPECT_EQ(sender.messages[0], 0x99u | 60u << 8 | 127u << 16);
        EXPECT_EQ(sender.lastSlot, 4);

        destination.applyAttribute(core::line::engine_hardware_note_destination::message::midiDeviceIndex,
                                   ArgumentsPtr(engine::Arguments::withInt32(6)).get());
        // Slot 4 was acquired on construction, slot 6 by the message.
        EXPECT_EQ(sender.acquired, (std::vector<std::int32_t>{4, 6}));

        // A new name is kept; the old one goes back in the record, to be let go on the model thread.
        const ArgumentsPtr renamed(core::line::pack(base::core::String("Synth")));
        destination.applyAttribute(core::line::engine_hardware_note_destination::message::midiDeviceName,
                                   renamed.get());
        EXPECT_EQ(renamed->takeString(0).toUtf8(), "Out");
    }
    // Each acquired slot has been released exactly once, 4 ahead of 6.
    EXPECT_EQ(sender.released, (std::vector<std::int32_t>{4, 6}));
}

// The keyboard and script rings drained into their sources (every record at time 0), and the omni
// source's merge of them.
TEST(RoutingNodes, NoteSourcesDrainTheirRingsIntoTheOmniMerge)
{
    auto rings = std::make_unique<engine::NoteInputRings>();
    ComputerKeyboardSourceNode computer(nullptr, &rings->computerKeyboard);
    ControlScriptNoteSourceNode script(nullptr, rings->noteInput(5));
    // There is no ring for 128, so this source is built on a null pointer and must simply stay
    // empty.
    ControlScriptNoteSourceNode none(nullptr, rings->noteInput(128));
    OmniNoteSourceNode omni(nullptr);
    EXPECT_EQ(rings->noteInput(128), nullptr);

    // The first record carries the later time, yet both come out at 0 in the order they were
    // pushed; a sort by the original times would turn them round.
    rings->computerKeyboard.tryPush({4096, 0, 48, 0.5f, 0, 0, 0, 0});
    rings->computerKeyboard.tryPush({0, 1, 47, 0.5f, 0, 0, 0, 0});
    rings->noteInput(5)->tryPush(std::int32_t(0x90 | 60 << 8 | 127 << 16));
    computer.processBlock(slice());
    script.processBlock(slice());
    none.processBlock(slice());
    ASSERT_EQ(computer.notes().count(), 2);
    EXPECT_EQ(computer.notes()[0].time, 0);
    EXPECT_EQ(none.notes().count(), 0);

    // The merge reads what the three processBlock calls left in the buffers, so it comes after
    // them. All events are at time 0, and the expected keys show that equal times keep the order
    // of this list.
    const engine::EventBufferBase* buffers[] = {computer.noteBuffer(), script.noteBuffer(),
                                                none.noteBuffer()};
    omni.merge(buffers);
    std::vector<std::int32_t> keys;
    // For kinds other than note-on and note-off the key is replaced by -1, so such an event cannot
    // pass for one of the expected notes.
    for (const engine::NoteEvent& e : omni.notes())
        keys.push_back(e.kind == 0 || e.kind == 1 ? e.key : -1);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ((std::vector<std::int32_t>{keys[0], keys[1], keys[2]}),
              (std::vector<std::int32_t>{48, 47, 60}));
}

// The routing graph's slices allocate nothing: sources, selector with its delay, destinations,
// the router and a hardware note output, over 1,000 slices of odd sizes.
TEST(RoutingNodes, SlicesAllocateNothing)
{
    ArraySender sender;
    Signal a({0.25f, 0.5f}), b({0.5f, 0.25f});
    Notes notes(3);
    AudioDestinationNode stereo(nullptr, 1024, 2), mono(nullptr, 1024, 1);
    insert(stereo, 0, a.node);
    insert(stereo, 1, b.node);
    insert(mono, 0, a.node);
    NoteDestinationNode noteDestination(nullptr);
    insert(noteDestination, 0, notes.node);
    HardwareNoteDestinationNode output(nullptr, &sender, 0, base::core::String("Out"));
    insert(output, 0, notes.node);
    AudioInputSourceRoutingComponentNode input(nullptr, new SourceSelectorNode(nullptr, &a.node, 100));
    MonitoringRouterNode router(nullptr, 1024, true);
    router.adopt(new MonitoringRouterAudioDestinationNode(nullptr, 1024, 2),
                 new SendAudioSourceNode(nullptr));
    insert(*router.destination(), 0, b.node);
    ChannelDevice device;
    HardwareAudioSourceNode hardware(nullptr, 1024, HardwareAudioSourceNode::monoBus);
    const std::int8_t channel3[] = {3};
    hardware.setChannelRouting(channel3);

    // Set only after construction, wiring and routing are done, because those steps may allocate.
    // Everything from here on counts, the helper calls in the loop included.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t s = 0; s < 1000; ++s) {
        // Alternates 64 and 37 frames. The selector's delay of 100 frames is a multiple of
        // neither, so its read and write positions keep shifting against the slices.
        const engine::BlockContext context = slice(s % 2 ? 37 : 64);
        // One event at time 0 in each slice, note-on in even slices and note-off in odd ones, so
        // that the note nodes have work throughout.
        notes.set({{0, s % 2, 60 + s % 4, 0.7f, 0, 0, 0, 0}});
        hardware.readInput(device, context);
        input.processBlock(context);
        stereo.mixDown(context);
        mono.mixDown(context);
        noteDestination.processBlock(context);
        output.sendEvents(context);
        router.processBlock(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // Shows that messages really went out, so that a count of zero allocations cannot come from an
    // idle note output.
    EXPECT_GT(sender.count, 0);
}

} // namespace
} // namespace kvl::mirror
