/*
 * Drives a document root node through single audio slices and checks what comes out: the order in
 * which the nodes ran, the context handed to tracks, the bytes in a shared meter block and the
 * samples sent to the device. Each test creates a TracedRoot, swaps nodes or settings in its fake
 * document, and calls build(), which constructs the root from that document and installs the run
 * orders. Processing comes after that, and the traced nodes log their names into one shared Trace.
 * Meter tests read the block back through a second mapping, so they see what another reader of the
 * memory would see.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/memory/RecordingChunkPool.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/core/runtime/NoteInputRings.h"
#include "engine/core/testsupport/EngineTestSupport.h"
#include "engine/mirror/testsupport/DocumentFixture.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kvl::mirror::testsupport {
namespace {

using engine::testsupport::FakeClock;
using Steps = std::vector<std::string>;

// A document with one node on every list: an input, an output destination, a control script, a
// note output; the main group holds two tracks, an effect track and the master.
struct TracedRoot
{
    // Fills the fake document before any root exists. The root is constructed from it in build(),
    // so a test can still swap nodes, set a device or change the engine state between the two.
    explicit TracedRoot(bool attachEngine = true)
    {
        auto& lists = document.lists.lists;
        lists[core::line::kavel_document::relation::hardwareAudioSources] = {new TracedInput(trace)};
        lists[core::line::kavel_document::relation::hardwareAudioDestinations] = {output};
        lists[core::line::kavel_document::relation::controlScriptNoteSources] = {
            new TracedNoteSource<ControlScriptNoteSourceNode>(trace, "script")};
        lists[core::line::kavel_document::relation::hardwareNoteDestinations] = {
            new TracedNoteDestination(trace)};
        auto& group = document.mainGroupModel;
        group.lists.lists[0] = {new TracedTrack(trace, "track 1"), new TracedTrack(trace, "track 2")};
        group.lists.lists[1] = {new TracedTrack(trace, "effect")};
        group.master = new TracedTrack(trace, "master");
        if (attachEngine)
            document.engineToUse = &engine;
    }

    // Kept apart from the constructor so that the document is complete when the root is made from
    // it. The run orders are installed before the first slice is processed.
    void build()
    {
        root = std::make_unique<KavelDocumentNode>(nullptr, document);
        root->installRunOrders();
    }
    // Runs one slice and returns the names the traced nodes logged during it, in running order.
    Steps slice(std::int32_t frames = 480, bool meterUpdate = false)
    {
        root->processBlock(sliceContext(frames, 48000, meterUpdate));
        return trace.take();
    }

    // Member order matters: the document and the output take a reference to the trace in their
    // initializers, so it is declared first. Destruction runs in reverse, so the root goes before
    // the engine, the document and the trace.
    Trace trace;
    FakeDocument document{trace};
    StateEngine engine;
    // Initialized before the constructor body, which puts it in the destinations list. The pointer
    // is kept so that a test can delete this node or put another in its place.
    AudioDestinationNode* output =
        new TracedDestination<EngineHardwareAudioDestinationNode>(trace, "output mix");
    std::unique_ptr<KavelDocumentNode> root;
};

struct OrderCase
{
    // Labels the failing row through SCOPED_TRACE.
    const char* name;
    bool device;
    bool offline;
    // Passed to setRunningWithoutDevice and independent of `device`: one row has a device and
    // still sets this flag.
    bool withoutDevice;
    Steps steps;
};

// The main group's running order: its list 0, then its list 1, then the master. The four entries
// of `posts` match these four tracks.
const Steps tracks = {"track 1", "track 2", "effect", "master"};
const Steps posts = {"post", "post", "post", "post"};

// Concatenates the parts in order, so that an expected sequence can be put together from shared
// pieces.
Steps join(std::initializer_list<Steps> parts)
{
    Steps all;
    for (const Steps& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each row differs from the full online sequence by whole steps. Offline drops the hardware input,
// both keyboards and the script. With no device, the device context, the hardware input and the
// write go, but keyboards and script still run. Offline, the write appears just in the row that
// sets withoutDevice.
TEST(KavelDocumentNodeTest, SliceRunsItsStepsInOrder)
{
    const Steps head = {"groove", "transport", "device context", "metronome"};
    const Steps inputs = {"input", "on-screen keyboard", "computer keyboard", "script"};
    const Steps mixes = {"note output", "router", "output mix", "preview mix", "cue mix"};
    const Steps tail = join({posts, {"transport end"}});
    const OrderCase cases[] = {
        {"online with a device", true, false, false, join({head, inputs, tracks, mixes, {"write"}, tail})},
        {"offline with a device", true, true, false, join({head, tracks, mixes, tail})},
        {"offline without a device", true, true, true, join({head, tracks, mixes, {"write"}, tail})},
        {"no device at all", false, false, false,
         join({{"groove", "transport", "metronome", "on-screen keyboard", "computer keyboard", "script"},
               tracks,
               mixes,
               tail})},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each row, so no device, state or logged step carries over from the
        // previous one.
        TracedRoot traced;
        if (c.device)
            traced.engine.setDevice(std::make_unique<TracedDevice>(traced.trace));
        traced.engine.setState(c.offline ? engine::Engine::renderingOffline : engine::Engine::running);
        traced.build();
        // This flag belongs to the root, so it can be set only once build() has created it; device
        // and state belong to the engine and are set before.
        traced.root->setRunningWithoutDevice(c.withoutDevice);
        EXPECT_EQ(traced.slice(), c.steps);
    }
}

// At 1/12000 beat a frame, a slice of 480 frames covers 480 / 12000 = 0.04 beats. The first slice
// therefore starts at 0 and the second at 0.04, leaving the transport at 0.08.
TEST(KavelDocumentNodeTest, TracksRunWithTheDocumentContextOfTheTransport)
{
    TracedRoot traced;
    traced.document.transport->startPlayback(); // 120 beats a minute: 1/12000 beat a frame at 24 kHz
    traced.build();
    EXPECT_EQ(traced.document.resolved, 1);
    EXPECT_EQ(traced.root->projectDirectory().toUtf8(), "/projects/one");
    EXPECT_EQ(traced.root->launchQuantization(), 3);

    traced.root->processBlock(sliceContext(480, 24000, false));
    const engine::BlockContext* context = traced.trace.contextOf("track 1");
    // Compares addresses: the track must receive the root's own context object, not a copy. As
    // that address is not null, passing this check also makes the dereferences below valid.
    ASSERT_EQ(context, &traced.root->documentContext());
    EXPECT_EQ(context->beatPosition, 0.0);
    EXPECT_EQ(context->tempo, 120.0);
    EXPECT_EQ(context->processingDelay, 64);
    EXPECT_NEAR(context->beatsInSlice, 0.04, 1e-12);
    ASSERT_NE(context->doubleRate, nullptr);
    // The double-rate context covers the same stretch of time with twice the frames: 2 * 480 =
    // 960.
    EXPECT_EQ(context->doubleRate->frames, 960);
    traced.trace.take();

    traced.root->processBlock(sliceContext(480, 24000, false));
    // The context holds the rounded start of the slice, hence the exact comparison with
    // roundBeat(0.04). The transport position is already at the slice's end and is compared with a
    // tolerance.
    EXPECT_EQ(traced.root->documentContext().beatPosition, engine::BlockContext::roundBeat(0.04));
    EXPECT_NEAR(traced.root->transportPosition(), 0.08, 1e-12);
}

// Sends each message straight to the root, without a queue, and reads the effect back through its
// accessors or through the tracks.
TEST(KavelDocumentNodeTest, MessagesChangeTheDocumentsState)
{
    TracedRoot traced;
    traced.build();
    KavelDocumentNode& root = *traced.root;

    // The test owns the arguments and lends them to the root. Applying the message exchanges the
    // strings: the root takes the new path and the arguments are left holding the former one.
    std::unique_ptr<engine::Arguments> directory(
        engine::Arguments::withString(base::core::String("/projects/two")));
    root.applyAttribute(core::line::kavel_document::message::projectDirectory, directory.get());
    EXPECT_EQ(root.projectDirectory().toUtf8(), "/projects/two");
    EXPECT_EQ(directory->takeString(0).toUtf8(), "/projects/one"); // freed with the arguments

    std::unique_ptr<engine::Arguments> quantization(engine::Arguments::withInt32(5));
    root.applyAttribute(core::line::kavel_document::message::launchQuantization, quantization.get());
    EXPECT_EQ(root.launchQuantization(), 5);

    std::unique_ptr<engine::Arguments> delay(engine::Arguments::withInt32(256));
    root.applyAttribute(core::line::kavel_document::message::processingDelay, delay.get());
    // The delay is read back from the document context, so a slice is run first to process with
    // the new value.
    traced.slice();
    EXPECT_EQ(root.documentContext().processingDelay, 256);

    // What follows a recording into a launcher slot: a value of another type is not taken.
    const auto post = [&root](std::int32_t message, engine::Arguments* arguments) {
        // Takes ownership before the call, so the arguments are freed after the message is
        // applied. A null pointer passes through and reaches the root as null.
        std::unique_ptr<engine::Arguments> owned(arguments);
        root.applyAttribute(message, owned.get());
    };
    // The first two posts have the expected types and set 3 and 2.5. The other three carry a
    // double for the action, an int for the time and no arguments, and must leave both values as
    // they are.
    post(core::line::kavel_document::message::postRecordingAction, engine::Arguments::withInt32(3));
    post(core::line::kavel_document::message::postRecordingActionTime, engine::Arguments::withDouble(2.5));
    post(core::line::kavel_document::message::postRecordingAction, engine::Arguments::withDouble(1));
    post(core::line::kavel_document::message::postRecordingActionTime, engine::Arguments::withInt32(1));
    post(core::line::kavel_document::message::postRecordingActionTime, nullptr);
    EXPECT_EQ(root.postRecordingAction(), 3);
    EXPECT_EQ(root.postRecordingActionTime(), 2.5);

    root.applyAttribute(core::line::kavel_document::message::clearAllBuffers, nullptr);
    TrackGroupNode* group = root.mainTrackGroup();
    // List 0 of the main group holds "track 1" and "track 2"; the master is not in a list and is
    // checked separately. A count of exactly 1 also rules out a second reset from the same
    // message.
    for (ComponentNode* track : *group->childList(0))
        EXPECT_EQ(static_cast<TracedTrack*>(track)->resets, 1);
    EXPECT_EQ(static_cast<TracedTrack*>(group->master())->resets, 1);

    // The death test runs the statement in a child process, so this root survives. The empty
    // pattern accepts whatever the dying process prints.
    EXPECT_DEATH(root.applyAttribute(core::line::kavel_document::message::crashAudioThread, nullptr), "");
}

TEST(KavelDocumentNodeTest, RelationsFillTheirListsAndUnknownOnesAreFatal)
{
    TracedRoot traced;
    traced.build();
    KavelDocumentNode& root = *traced.root;
    // The fixture already supplies one input at index 0, so this one goes in at index 1 and the
    // list grows from 1 to 2.
    auto* second = new TracedInput(traced.trace);
    root.childInserted(core::line::kavel_document::relation::hardwareAudioSources, second, 1);
    ASSERT_EQ(root.childList(0)->size(), 2u);
    root.childRemoved(core::line::kavel_document::relation::hardwareAudioSources, second, 1);
    EXPECT_EQ(root.childList(0)->size(), 1u);
    // Removal merely takes the node out of the list; it is still the test's to delete. Deleting it
    // while it was listed would leave a dangling pointer for the slice below.
    delete second;

    // A remove-all from the application empties the list and the engine goes on.
    root.relationCleared(core::line::kavel_document::relation::hardwareAudioDestinations);
    EXPECT_TRUE(root.childList(1)->empty());
    delete traced.output; // released nodes are deleted on the model thread
    // The sequence of a root with no device, less "output mix", as the sole destination is gone.
    // Every other step must still run.
    EXPECT_EQ(traced.slice(),
              join({{"groove", "transport", "metronome", "on-screen keyboard", "computer keyboard", "script"},
                    tracks,
                    {"note output", "router", "preview mix", "cue mix"},
                    posts,
                    {"transport end"}}));

    // Can live on the stack because the calls that receive it are expected to die, each in its own
    // child process, so no list of this process ever holds it.
    TracedInput stray(traced.trace);
    EXPECT_DEATH(root.insertChild(7, &stray, 0), "Unknown track type");
    EXPECT_DEATH(root.removeChild(7, &stray, 0), "verboten");
    EXPECT_DEATH(root.clearChildren(-1), "verboten");
}

// The application's meter block, mapped twice: once by the engine's MeterMemory, once to read.
struct MeterBlock
{
    static constexpr std::uint64_t size = 4096;

    // The process id keeps test processes running at the same time from sharing a block, and the
    // suffix separates the tests within one process.
    explicit MeterBlock(const char* suffix)
        : name(("tenvol-meter-mem-test-" + std::to_string(getpid()) + suffix).c_str()),
          created(new base::core::SharedMemory(size)), reader(new base::core::SharedMemory(size))
    {
        // The block has to exist before the two others can open it by name. It is filled with 0xAB
        // first, so a byte nobody wrote can be told from a written zero.
        created->create(name, size);
        std::memset(created->getView(), 0xAB, size);
        meters.open(name, size);
        reader->open(name, size);
    }
    // Offsets are in bytes and need not suit T: the status test reads a 64-bit value at 128 + 12 =
    // 140, which is not a multiple of 8. Copying the bytes avoids a misaligned access. The caller
    // keeps offset + sizeof(T) within `size`.
    template <class T> T at(std::int64_t offset) const
    {
        T value;
        std::memcpy(&value, static_cast<const std::byte*>(reader->getView()) + offset, sizeof value);
        return value;
    }

    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> created;
    base::core::SmartPtr<base::core::SharedMemory> reader;
    engine::MeterMemory meters;
};

std::uint64_t sliceMicros = 0; // how long the traced slice takes on the fake clock

// Called while the metronome runs, that is, between the start and the end of a slice. Moving the
// fake clock there makes the slice seem to take sliceMicros.
void spendSliceTime()
{
    FakeClock::micros += sliceMicros;
}

TEST(KavelDocumentNodeTest, LoadFiguresReachTheMeterMemory)
{
    // Declared before the root that is given a pointer to its meters, so it is destroyed after
    // that root.
    MeterBlock block("-load");
    TracedRoot traced;
    traced.engine.setClock(FakeClock::clock());
    // Puts the status record at byte 64: load at 64, an integer at 68, jitter at 72.
    FakeDocument::replace(traced.document.status, new EngineSharedMemoryHelperNode(nullptr, 64));
    // Puts the ring at byte 256 with room for 4 values: a 32-bit index first, then 16-bit slice
    // times from byte 260.
    traced.document.loadBuffer = new CyclicBufferAnalysisNode(nullptr, 256, 1, 4);
    traced.document.metronome->during = &spendSliceTime;
    traced.build();
    traced.root->setMeterMemory(&block.meters);
    traced.root->setOverloadCountdown(50);

    struct Row
    {
        // Start and duration are in microseconds on the fake clock.
        std::uint64_t start;
        std::uint64_t duration;
        bool meterUpdate;
        std::int32_t ringIndex;
        std::int16_t ringValue;
        float jitter;
        std::int32_t countdown;
    };
    // 480 frames at 48 kHz last 10 ms. The first slice has no interval (a start from 0 would make
    // the jitter 1); a 40 ms slice is written as 32767; the countdown moves on meter slices only.
    const Row rows[] = {
        {1'000'000, 40'000, true, 0, 32767, 0.0f, 49}, {1'100'000, 100, false, 1, 100, 0.0f, 49},
        {1'250'000, 200, true, 2, 200, 0.5f, 48},      {1'300'000, 1, false, 3, 1, 1.0f, 48},
        {1'400'000, 2, true, 0, 2, 1.0f, 47},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        // Both are set before the slice: the clock gives its start, and the metronome adds the
        // duration, so the slice ends at start + duration.
        FakeClock::micros = row.start;
        sliceMicros = row.duration;
        traced.root->processBlock(sliceContext(480, 48000, row.meterUpdate));
        traced.trace.take();
        EXPECT_EQ(block.at<std::int32_t>(256), row.ringIndex);
        // Each value takes two bytes after the four of the index: index 3 is at 260 + 6 = 266, and
        // the fifth slice overwrites the first value at 260.
        EXPECT_EQ(block.at<std::int16_t>(260 + 2 * row.ringIndex), row.ringValue);
        EXPECT_EQ(traced.root->overloadCountdown(), row.countdown);
        EXPECT_FLOAT_EQ(traced.root->jitter(), row.jitter);
        // The record is rewritten on meter slices, so between them it may lag behind the engine's
        // current figures and is not compared.
        if (row.meterUpdate) {
            EXPECT_FLOAT_EQ(block.at<float>(64), float(traced.engine.dspLoad()));
            EXPECT_EQ(block.at<std::int32_t>(68), 1);
            EXPECT_FLOAT_EQ(block.at<float>(72), row.jitter);
        }
    }
    // 4 + 0.01 + 0.02 + 0.0001 + 0.0002 over 16 slices.
    EXPECT_NEAR(traced.engine.dspLoad(), 4.0303 / 16, 1e-6);
}

// Words 3-9 of the status record, read through the application's own mapping: the media manager's
// streaming figures and underruns and the recording pool's use, as they stand at each meter slice.
TEST(KavelDocumentNodeTest, StatusRecordCarriesTheStreamingAndRecordingFigures)
{
    MeterBlock block("-status");
    TracedRoot traced;
    engine::MediaStatistics media;
    engine::RecordingChunkPool chunks;
    traced.document.media = &media;
    traced.document.chunks = &chunks;
    // The record starts at byte 128 and its words have four bytes, so word n is at 128 + 4n: word
    // 3 at 140, word 9 at 164. Words 3-4 and 5-6 each hold one 64-bit figure.
    FakeDocument::replace(traced.document.status, new EngineSharedMemoryHelperNode(nullptr, 128));
    traced.build();
    traced.root->setMeterMemory(&block.meters);

    struct Row
    {
        std::uint64_t loadRate, cached;
        std::int32_t readUnderrun, writeUnderrun, blocksInUse;
        bool meterUpdate;
        // Expected words.
        std::int64_t words34, words56;
        std::int32_t word7;
        float word8;
        std::int32_t word9;
    };
    // Three billion does not fit a signed 32-bit integer, so the second row shows that both words
    // of the pair are written. Underrun counts of 5 and 3 come out as a plain 1. Pool use is a
    // fraction: 256 blocks give 0.25 and 1024 give 1.
    const Row rows[] = {
        {0, 0, 0, 0, 0, true, 0, 0, 0, 0.0f, 0},
        {5'242'880, 3'000'000'000ull, 5, 0, 256, true, 5'242'880, 3'000'000'000, 1, 0.25f, 0},
        {1, 2, 0, 3, 1024, true, 1, 2, 0, 1.0f, 1},
        // Between meter slices the record keeps what the last one wrote.
        {7, 7, 5, 5, 0, false, 1, 2, 0, 1.0f, 1},
    };
    std::vector<float*> taken;
    for (const Row& row : rows) {
        media.loadRate = row.loadRate;
        media.cachedSampleBytes = row.cached;
        media.readUnderrunCounter = row.readUnderrun;
        media.writeUnderrunCounter = row.writeUnderrun;
        // Allocates just the difference to the row's figure, so use can grow but not shrink: 256,
        // then 768 more. The last row's 0 leaves all 1024 in use.
        while (chunks.used() < row.blocksInUse)
            taken.push_back(chunks.allocate());
        traced.root->processBlock(sliceContext(480, 48000, row.meterUpdate));
        traced.trace.take();
        EXPECT_EQ(block.at<std::int64_t>(128 + 12), row.words34);
        EXPECT_EQ(block.at<std::int64_t>(128 + 20), row.words56);
        EXPECT_EQ(block.at<std::int32_t>(128 + 28), row.word7);
        EXPECT_FLOAT_EQ(block.at<float>(128 + 32), row.word8);
        EXPECT_EQ(block.at<std::int32_t>(128 + 36), row.word9);
    }
    // Returns every chunk to the pool it came from before the pool is destroyed.
    for (float* chunk : taken)
        chunks.release(chunk);
}

TEST(KavelDocumentNodeTest, MeterWritesThatDoNotFitAreLeftOut)
{
    struct Case
    {
        const char* name;
        std::int32_t statusOffset;
        std::int32_t ringOffset;
        std::int32_t ringCapacity;
    };
    // Offset -1 stands for the node the row does not exercise. The record needs 40 bytes for words
    // 0 to 9 but has 20 left. The ring past the end needs 4 + 4 * 2 = 12 bytes and has 8.
    const Case cases[] = {
        {"status record past the end", std::int32_t(MeterBlock::size) - 20, -1, 0},
        {"ring of no values", -1, 256, 0},
        {"ring past the end", -1, std::int32_t(MeterBlock::size) - 8, 4},
        {"ring at a negative offset", -1, -4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives inside the loop body, so it is gone before the next row creates a block of the
        // same name, and each row starts from a fresh fill.
        MeterBlock block("-checked");
        TracedRoot traced;
        FakeDocument::replace(traced.document.status,
                              new EngineSharedMemoryHelperNode(nullptr, c.statusOffset));
        traced.document.loadBuffer = new CyclicBufferAnalysisNode(nullptr, c.ringOffset, 1, c.ringCapacity);
        traced.build();
        traced.root->setMeterMemory(&block.meters);
        // A meter slice, since that is when the status record is due to be written.
        traced.slice(480, true);
        // Checks the whole block, so a write that was merely cut short at the end would fail as
        // well.
        for (std::uint64_t i = 0; i < MeterBlock::size; ++i)
            ASSERT_EQ(block.at<std::uint8_t>(std::int64_t(i)), 0xAB) << "byte " << i;
    }
}

// An outport whose buffer holds one constant frame (a mono one of zero when none is given).
struct ConstantSource
{
    // The frame's length is the channel count, with a minimum of one, so an empty frame still
    // gives a usable port.
    explicit ConstantSource(const std::vector<float>& frame)
        : port(32, std::int32_t(std::max<std::size_t>(frame.size(), 1)))
    {
        // One sample per channel is stored, then the buffer is marked constant so that this single
        // frame stands for the whole block.
        std::copy(frame.begin(), frame.end(), port.buffer()->data());
        port.buffer()->makeConstant();
    }
    engine::AudioOutport port;
};

TEST(KavelDocumentNodeTest, CueAndPreviewAreMixedIntoTheirDestination)
{
    struct Case
    {
        const char* name;
        std::vector<float> own;
        std::vector<float> preview; // empty: no preview output
        std::vector<float> cue;     // empty: no cue output
        bool forCueAndPreview;
        std::vector<float> written; // the first frame, channel by channel
    };
    // Preview is added to the output: 0.25 + 0.5 = 0.75. Into mono, its channels are averaged:
    // 0.25 + (0.5 + 0.125) / 2 = 0.5625. A mono preview goes to both channels in full. Cue
    // replaces the output's own signal but not the preview: 0.125 + 0.5 = 0.625.
    const Case cases[] = {
        {"neither cue nor preview", {0.25f, 0.25f}, {}, {}, true, {0.25f, 0.25f}},
        {"stereo preview", {0.25f, 0.125f}, {0.5f, 0.5f}, {}, true, {0.75f, 0.625f}},
        {"stereo preview into mono", {0.25f}, {0.5f, 0.125f}, {}, true, {0.5625f}},
        {"mono preview into stereo", {0.25f, 0.125f}, {0.5f}, {}, true, {0.75f, 0.625f}},
        {"cue in place of its own", {0.25f, 0.25f}, {0.5f, 0.5f}, {0.125f, 0.0f}, true, {0.625f, 0.5f}},
        {"not for cue and preview", {0.25f, 0.25f}, {0.5f, 0.5f}, {0.125f, 0.0f}, false, {0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TracedRoot traced;
        // The engine takes ownership below; the raw pointer is kept to read the recorded writes
        // and stays valid while `traced` lives.
        auto* device = new TracedDevice(traced.trace);
        device->keepWrites = true;
        traced.engine.setDevice(std::unique_ptr<engine::IoDevice>(device));
        traced.engine.setState(engine::Engine::running);

        ConstantSource own(c.own), preview(c.preview), cue(c.cue);
        // Replaces the fixture's traced output with a real destination node, whose channel count
        // is that of the row's own signal. The document's list has to be set to the new node as
        // well.
        traced.output = new EngineHardwareAudioDestinationNode(nullptr, 1024, std::int32_t(c.own.size()));
        traced.output->addSource(&own.port);
        traced.output->setUsedForCueAndPreview(c.forCueAndPreview);
        traced.document.lists.set(core::line::kavel_document::relation::hardwareAudioDestinations,
                                  {traced.output});
        FakeDocument::replace(traced.document.preview, new MonitoringAudioDestinationNode(
                                                           nullptr, 1024, preview.port.buffer()->channels));
        // An empty row leaves the node in place but without a source, which is how "no preview
        // output" is expressed; cue works the same way.
        if (!c.preview.empty())
            traced.document.preview->addSource(&preview.port);
        FakeDocument::replace(traced.document.cue,
                              new MonitoringAudioDestinationNode(nullptr, 1024, cue.port.buffer()->channels));
        if (!c.cue.empty())
            traced.document.cue->addSource(&cue.port);
        traced.build();
        traced.slice(64);

        ASSERT_EQ(device->writes.size(), 1u);
        const TracedDevice::Write& write = device->writes[0];
        ASSERT_EQ(write.channels.size(), c.written.size());
        // Samples are stored channel after channel, 64 each: channel 1 spans indices 64 to 127.
        // Checking the first and last shows that the mix fills the whole block, not just the
        // constant's one frame.
        for (std::size_t channel = 0; channel < c.written.size(); ++channel) {
            EXPECT_EQ(write.channels[channel], std::int32_t(channel));
            EXPECT_FLOAT_EQ(write.samples[channel * 64], c.written[channel]) << "channel " << channel;
            EXPECT_FLOAT_EQ(write.samples[channel * 64 + 63], c.written[channel]) << "channel " << channel;
        }
    }
}

// The merge takes 1024 buffers: the two keyboards and 1022 scripts. With 1030 scripts there are
// 1032 buffers, so 1032 - 1024 = 8 are counted as dropped.
TEST(KavelDocumentNodeTest, NoteBuffersPastTheMergeListAreCountedNotWritten)
{
    TracedRoot traced;
    auto rings = std::make_unique<engine::NoteInputRings>();
    std::vector<EngineObjectNode*> scripts;
    // Scripts 0, 1021 and 1022 read note inputs 0, 1 and 2; the others have none.
    for (int i = 0; i < 1030; ++i) {
        // Script 1021 is the last one to fit and 1022 the first left out, so notes on these two
        // pin down the exact limit.
        const int id = i == 0 ? 0 : i == 1021 ? 1 : i == 1022 ? 2 : -1;
        scripts.push_back(new ControlScriptNoteSourceNode(nullptr, rings->noteInput(id)));
    }
    // With both keyboards, scripts 0 to 1021 merge; the last eight are left out.
    rings->noteInput(0)->tryPush(0x90 | 60 << 8 | 127 << 16);
    rings->noteInput(1)->tryPush(0x90 | 62 << 8 | 127 << 16);
    rings->noteInput(2)->tryPush(0x90 | 64 << 8 | 127 << 16);
    traced.document.lists.set(core::line::kavel_document::relation::controlScriptNoteSources, scripts);
    // Puts key 48 directly into the computer keyboard's buffer, without going through a ring.
    traced.document.computer->notes().push({0, 0, 48, 1.0f, 0, 0, 0, 0});
    traced.build();
    traced.slice();

    // Everything drained lands at time 0: the merge keeps the order of the buffers.
    const auto& merged = traced.document.omni->notes();
    // Stops here on a wrong count, so the indexing below stays in range. Key 64 is absent because
    // its script is past the limit, and 48 comes first because the keyboards precede the scripts.
    ASSERT_EQ(merged.count(), 3);
    EXPECT_EQ(merged[0].key, 48);
    EXPECT_EQ(merged[1].key, 60);
    EXPECT_EQ(merged[2].key, 62);
    EXPECT_EQ(traced.root->droppedNoteBuffers(), 8);
    EXPECT_EQ(traced.document.computer->notes().count(), 0); // emptied after the slice
}

} // namespace
} // namespace kvl::mirror::testsupport
