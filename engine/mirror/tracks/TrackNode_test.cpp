// The track node with its launcher slots, auto-monitoring and notices, run slice by slice.
#include "engine/mirror/tracks/TrackNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Event.h"
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace kvl::mirror {
namespace {

namespace msg = core::messages::track;
using engine::testsupport::AllocationTrap;
using engine::testsupport::TestClip;

// The track as the model thread sees its actions: code, node and boolean of each.
struct TrackActions final : ModelActionTarget
{
    struct Entry
    {
        std::int32_t code;
        const engine::EngineNode* node;
        bool value;
        bool operator==(const Entry&) const = default;
    };
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override
    {
        Entry entry{code, nullptr, false};
        if (arguments && arguments->count() > 0) {
            if (arguments->tag(0) == engine::Arguments::Tag::nodeRef)
                entry.node = arguments->nodeRefAt(0);
            else if (arguments->tag(0) == engine::Arguments::Tag::boolean)
                entry.value = arguments->boolAt(0);
        }
        entries.push_back(entry);
    }
    bool liesWithin(const ModelActionTarget*) const override { return false; }
    std::vector<Entry> entries;
};

// An audio source of the graph or of a device input, carrying a constant.
class TestAudioSource final : public AudioSourceNode
{
public:
    TestAudioSource(bool external, float value) : AudioSourceNode(nullptr), external_(external)
    {
        engine::AudioBuffer& b = *port_.buffer();
        for (std::int32_t i = 0; i < 8; ++i)
            b.data()[i] = value;
        b.makeConstant();
    }
    bool isExternalInput() const noexcept override { return external_; }
    engine::Outport* audioOutport() noexcept override { return &port_; }

private:
    bool external_;
    engine::AudioOutport port_{1024, 2};
};

// A slot column: one slot per entry, holding that clip (null: empty).
std::unique_ptr<MatrixTrackSlotsNode> slotsOf(std::initializer_list<TestClip*> clips)
{
    auto slots = std::make_unique<MatrixTrackSlotsNode>(nullptr);
    std::int64_t index = 0;
    for (TestClip* clip : clips) {
        auto* slot = new MatrixSlotNode(nullptr);
        std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withNodeRef(clip));
        slot->applyAttribute(core::line::matrix_slot::message::clip, arguments.get());
        slots->planChildInserted(core::line::matrix_track_slots::relation::slots, slot, index);
        slots->childInserted(core::line::matrix_track_slots::relation::slots, slot, index++);
    }
    return slots;
}

void send(EngineObjectNode& node, std::int32_t message, engine::Arguments* arguments = nullptr)
{
    node.applyAttribute(message, arguments);
    delete arguments;
}

engine::BlockContext sliceOf(std::int32_t frames, std::int32_t processingDelay = 0)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 44100;
    context.processingDelay = processingDelay;
    return context;
}

// One track with its queue and the model's side of its actions.
struct TrackBench
{
    explicit TrackBench(TrackNodeSetup setup = {})
    {
        setup.queue = &queue;
        setup.actionTarget = &actions;
        node = std::make_unique<TrackNode>(nullptr, setup);
        node->prepare();
        node->attach(nullptr);
    }
    void run(std::int32_t frames = 256, std::int32_t processingDelay = 0)
    {
        const engine::BlockContext context = sliceOf(frames, processingDelay);
        node->processFunction()(context);
    }
    std::vector<TrackActions::Entry> takeActions()
    {
        queue.runModelActions();
        return std::exchange(actions.entries, {});
    }

    EngineCommandQueue queue;
    TrackActions actions;
    std::unique_ptr<TrackNode> node;
};

TEST(TrackNode, SequencerModeFollowsTheArrangementAndTheActiveLauncherClip)
{
    TestClip clip;
    struct Case
    {
        bool arrangementActive;
        TestClip* activeClip;
        engine::TrackSequencerProcessor::Mode mode;
    } cases[] = {
        {true, &clip, engine::TrackSequencerProcessor::arrangementMode},
        {false, &clip, engine::TrackSequencerProcessor::clipMode},
        {false, nullptr, engine::TrackSequencerProcessor::stoppedMode},
    };
    for (const Case& c : cases) {
        TrackNodeSetup setup;
        setup.arrangementActive = c.arrangementActive;
        setup.activeClip = c.activeClip;
        TrackNode node(nullptr, setup);
        EXPECT_EQ(node.trackSequencer().mode(), c.mode) << c.arrangementActive;
    }
}

// A timeline without lanes lies outside the model; it leaves the sequencers without one, and the
// track plays its arrangement and launches over nothing.
TEST(TrackNode, ATimelineWithoutLanesLeavesTheSequencersUnwired)
{
    TestClip clip;
    TrackNodeSetup setup;
    setup.timeline = new TrackTimelineNode(nullptr);
    TrackBench bench(setup);
    engine::testsupport::TestTransport transport(44100, 120);
    transport.start();
    for (int i = 0; i < 200; ++i) {
        if (i == 50)
            send(*bench.node, core::line::track::message::launchClip, engine::Arguments::withNodeRef(&clip));
        if (i == 120) {
            EXPECT_EQ(bench.node->trackSequencer().mode(), engine::TrackSequencerProcessor::clipMode);
            send(*bench.node, core::line::track::message::returnToArrangement);
        }
        bench.node->processFunction()(transport.slice(256));
    }
    EXPECT_EQ(bench.node->trackSequencer().mode(), engine::TrackSequencerProcessor::arrangementMode);
}

TEST(TrackNode, LaunchMessagesReplaceOrDiscardTheSequencersPendingAction)
{
    TrackBench bench;
    TestClip clip;
    engine::TrackSequencerProcessor& sequencer = bench.node->trackSequencer();

    send(*bench.node, core::line::track::message::launchClip, engine::Arguments::withNodeRef(&clip));
    auto* launch = dynamic_cast<const engine::LaunchClipAction*>(sequencer.pendingAction());
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->clip, &clip);

    send(*bench.node, core::line::track::message::stopTrack);
    launch = dynamic_cast<const engine::LaunchClipAction*>(sequencer.pendingAction());
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->clip, nullptr);

    send(*bench.node, core::line::track::message::returnToArrangement);
    EXPECT_NE(dynamic_cast<const engine::LaunchArrangementAction*>(sequencer.pendingAction()), nullptr);

    send(*bench.node, core::line::track::message::clearQueuedAction);
    EXPECT_EQ(sequencer.pendingAction(), nullptr);

    // A message with arguments of the wrong kind changes nothing.
    send(*bench.node, core::line::track::message::launchClipFromBeatTime, engine::Arguments::withInt32(3));
    send(*bench.node, msg::active, engine::Arguments::withInt32(0));
    EXPECT_EQ(sequencer.pendingAction(), nullptr);
    EXPECT_FALSE(bench.node->processFunction().isNone());
}

TEST(TrackNode, LiveNotesBendByTheRangesTheHooksPost)
{
    TrackBench bench;
    send(*bench.node, msg::convertPitchBendToPitchExpressions, engine::Arguments::withBool(false));
    // The generated hooks widen the int32 ranges to an int64.
    send(*bench.node, msg::pitchBendRangeUp, engine::Arguments::withInt64(24));
    send(*bench.node, msg::pitchBendRangeDown, engine::Arguments::withInt64(-24));
    auto conversion = bench.node->pitchBendConversion();
    EXPECT_FALSE(conversion.enabled);
    EXPECT_EQ(conversion.upRange, 24);
    EXPECT_EQ(conversion.downRange, -24);

    // A value of another kind changes nothing.
    send(*bench.node, msg::pitchBendRangeUp, engine::Arguments::withDouble(3.0));
    send(*bench.node, msg::convertPitchBendToPitchExpressions, engine::Arguments::withInt64(1));
    conversion = bench.node->pitchBendConversion();
    EXPECT_FALSE(conversion.enabled);
    EXPECT_EQ(conversion.upRange, 24);
}

TEST(TrackNode, AnInactiveTrackOrGroupHasNoRoutineAndLosesItsState)
{
    struct ResetCounter final : ComponentNode
    {
        ResetCounter() : ComponentNode(nullptr) {}
        void resetState() override { ++resets; }
        const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
        void connectInport(std::int32_t, const engine::Outport*) override {}
        int resets = 0;
    };
    auto* mixer = new ResetCounter;
    TrackNodeSetup setup;
    setup.mixer = mixer;
    TrackBench bench(setup);
    ASSERT_FALSE(bench.node->processFunction().isNone());

    send(*bench.node, msg::active, engine::Arguments::withBool(false));
    EXPECT_TRUE(bench.node->processFunction().isNone());
    EXPECT_EQ(mixer->resets, 1);

    send(*bench.node, msg::active, engine::Arguments::withBool(true));
    EXPECT_FALSE(bench.node->processFunction().isNone());
    bench.node->setParentActive(false); // the enclosing group switched off
    EXPECT_TRUE(bench.node->processFunction().isNone());
    EXPECT_EQ(mixer->resets, 2);
}

// The recorder's step runs only while the track and its groups are active: it would read the
// events an inactive track's sequencer left from its last slice.
TEST(TrackNode, TheRecorderStepsOnlyWhileTheTrackIsActive)
{
    auto* recorder = new TrackRecorderNode(nullptr, {});
    TrackNodeSetup setup;
    setup.active = false;
    setup.arm = true;
    setup.recorder = recorder;
    TrackBench bench(setup);
    const engine::BlockContext context = sliceOf(256);
    bench.node->postProcess(context);
    EXPECT_FALSE(recorder->flags() & TrackRecorderNode::armedFlag);
    send(*bench.node, msg::active, engine::Arguments::withBool(true));
    bench.node->postProcess(context);
    EXPECT_TRUE(recorder->flags() & TrackRecorderNode::armedFlag);
    bench.node->setParentActive(false);
    send(*bench.node, msg::arm, engine::Arguments::withBool(false));
    bench.node->postProcess(context);
    EXPECT_TRUE(recorder->flags() & TrackRecorderNode::armedFlag);
}

// An idle track's recorder that rests is passed by after the slice, but what the slice itself
// brings a recorder (a recording starting, the arrangement's automation written) still reaches it.
TEST(TrackNode, AnIdleTracksRestingRecorderStillSeesWhatTheSliceBrings)
{
    const struct Case
    {
        const char* name;
        std::int32_t recordStartFrame;
        bool writeArrangerAutomation;
        std::uint8_t flag;
    } cases[] = {
        {"a recording starting", 10, false, TrackRecorderNode::recordingFlag},
        {"the arrangement's automation written", -1, true, TrackRecorderNode::trackAutomationFlag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* recorder = new TrackRecorderNode(nullptr, {});
        TrackNodeSetup setup;
        setup.recorder = recorder;
        TrackBench bench(setup);
        engine::BlockContext context = sliceOf(256);
        for (std::int32_t slice = 0; slice < 4; ++slice) {
            if (!bench.node->processFunction().isNone())
                bench.node->processFunction()(context);
            bench.node->postProcess(context);
        }
        ASSERT_TRUE(bench.node->isIdle());
        ASSERT_TRUE(recorder->staysAtRest(context));

        context.isPlaying = true;
        context.isRecording = c.recordStartFrame >= 0;
        context.recordStartFrame = c.recordStartFrame;
        context.writeArrangerAutomation = c.writeArrangerAutomation;
        bench.node->postProcess(context);
        EXPECT_TRUE(recorder->flags() & c.flag);
        bench.node.reset();
    }
}

// What an armed track's recorder records with is made on the model thread: with the node of a
// track armed from the start, else by the batch that first arms the track (swapped in before the
// arm applies) or that gives an armed track another recorder; a disarm and a second arm make none.
TEST(TrackNode, TheRecordersArmedRoomsComeWithTheFirstArm)
{
    {
        auto* recorder = new TrackRecorderNode(nullptr, {});
        TrackNodeSetup setup;
        setup.arm = true;
        setup.recorder = recorder;
        TrackBench bench(setup);
        EXPECT_TRUE(recorder->hasArmedRooms());
    }
    auto* recorder = new TrackRecorderNode(nullptr, {});
    TrackNodeSetup setup;
    setup.recorder = recorder;
    TrackBench bench(setup);
    EXPECT_FALSE(recorder->hasArmedRooms());
    const auto post = [&](std::int32_t message, engine::Arguments* arguments) {
        bench.queue.postCommand(
            EngineCommandQueue::makeAttributeCommand(bench.node.get(), message, arguments));
        bench.queue.commitBatch();
    };
    const engine::BlockContext context = sliceOf(256);

    post(msg::arm, engine::Arguments::withBool(false));
    bench.queue.drainBatches();
    EXPECT_FALSE(recorder->hasArmedRooms());

    post(msg::arm, engine::Arguments::withBool(true));
    EXPECT_FALSE(recorder->hasArmedRooms()) << "they reach the node with the batch";
    bench.queue.drainBatches();
    EXPECT_TRUE(recorder->hasArmedRooms());
    bench.node->postProcess(context);
    EXPECT_TRUE(recorder->flags() & TrackRecorderNode::armedFlag);

    // Armed: another recorder gets its own with the batch that hands it to the track.
    auto* next = new TrackRecorderNode(nullptr, {});
    auto* replace = engine::Arguments::withInt32(std::int32_t(TrackNode::HeldNode::trackRecorder));
    replace->appendNodeRef(next);
    post(core::line::track::message::replaceHeld, replace);
    bench.queue.drainBatches();
    EXPECT_TRUE(next->hasArmedRooms());
    delete recorder; // let go by the track, back to the model thread

    // Disarmed and armed again: the rooms stay, no second set is made.
    post(msg::arm, engine::Arguments::withBool(false));
    post(msg::arm, engine::Arguments::withBool(true));
    EXPECT_EQ(next->prepareArmedRooms(), nullptr);
    bench.queue.drainBatches();
    EXPECT_TRUE(next->hasArmedRooms());
    bench.node->postProcess(context);
    EXPECT_TRUE(next->flags() & TrackRecorderNode::armedFlag);
}

// A track's recorder gets its touch lists once the track can be touched from its own side: with
// the node of a track armed or monitored from the start, else with the batch that first arms or
// monitors it (its first clip and its first automation lane bring them too); a batch that switches
// monitoring off brings none. Applying the batch allocates nothing.
TEST(TrackNode, TheRecordersTouchListsComeWhenTheTrackCanFirstBeTouched)
{
    struct Case
    {
        const char* name;
        bool arm;
        bool monitor;
        std::int32_t message;
        bool value;
        bool brings;
    };
    const Case cases[] = {
        {"built armed", true, false, msg::monitor, false, true},
        {"built monitored", false, true, msg::monitor, false, true},
        {"monitoring switched off", false, false, msg::monitor, false, false},
        {"monitoring switched on", false, false, msg::monitor, true, true},
        {"armed", false, false, msg::arm, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* recorder = new TrackRecorderNode(nullptr, {});
        TrackNodeSetup setup;
        setup.arm = c.arm;
        setup.monitor = c.monitor;
        setup.recorder = recorder;
        TrackBench bench(setup);
        EXPECT_EQ(recorder->hasTouchRooms(), c.arm || c.monitor);
        bench.queue.postCommand(EngineCommandQueue::makeAttributeCommand(
            bench.node.get(), c.message, engine::Arguments::withBool(c.value)));
        bench.queue.commitBatch();
        {
            AllocationTrap trap;
            bench.queue.drainBatches();
            bench.run();
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_EQ(recorder->hasTouchRooms(), c.brings);
        bench.queue.drainBatches();
    }
}

// An empty track makes no note voices; the batch that first plans a clip where the track plays it
// from (its lane, a launcher slot) or hands it another timeline or slots brings them ahead of its
// commands, with the recorder's touch lists and the note path's rooms. A batch that plans none
// brings none.
TEST(TrackNode, TheNoteLanesVoicesComeWithTheFirstClip)
{
    struct Rig
    {
        TrackTimelineNode* timeline;
        ClipEventTimelineNode* lane;
        MatrixTrackSlotsNode* slots;
        MatrixSlotNode* slot;
    };
    const auto makeRig = [] {
        Rig rig{new TrackTimelineNode(nullptr), new ClipEventTimelineNode(nullptr, nullptr),
                new MatrixTrackSlotsNode(nullptr), new MatrixSlotNode(nullptr)};
        rig.timeline->childInserted(0, rig.lane, 0);
        rig.slots->insertChild(core::line::matrix_track_slots::relation::slots, rig.slot, 0);
        return rig;
    };
    // Any event stands for a clip: what the track plans by is only that one comes.
    const auto clipNode = [] { return new CueMarkerNode(nullptr, 0.0); };
    struct Case
    {
        const char* name;
        std::function<void(EngineCommandQueue&, Rig&, TrackNode&)> post;
        bool letsGoOfTimeline = false;
        bool bringsVoices = true;
    };
    const Case cases[] = {
        {"a batch without a clip", nullptr, false, false},
        {"an empty clip timeline",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             q.postChildInserted(r.timeline, 0, new ClipEventTimelineNode(nullptr, nullptr), 0);
         },
         false, false},
        {"a clip timeline holding a clip",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             auto* lane = new ClipEventTimelineNode(nullptr, nullptr);
             lane->childInserted(EventTimelineNode::eventsRow, clipNode(), 0);
             q.postChildInserted(r.timeline, 0, lane, 0);
         }},
        {"a clip put on the lane",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             q.postChildInserted(r.lane, EventTimelineNode::eventsRow, clipNode(), 0);
         }},
        {"a clip put into an empty slot",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             q.postCommand(EngineCommandQueue::makeAttributeCommand(
                 r.slot, core::line::matrix_slot::message::clip, engine::Arguments::withNodeRef(clipNode())));
         }},
        {"a new slot holding a clip",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             q.postChildInserted(r.slots, core::line::matrix_track_slots::relation::slots,
                                 new MatrixSlotNode(nullptr, clipNode()), 1);
         }},
        {"another timeline",
         [&](EngineCommandQueue& q, Rig&, TrackNode& track) {
             auto* replace = engine::Arguments::withInt32(std::int32_t(TrackNode::HeldNode::timeline));
             replace->appendNodeRef(new TrackTimelineNode(nullptr));
             q.postCommand(EngineCommandQueue::makeAttributeCommand(
                 &track, core::line::track::message::replaceHeld, replace));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig = makeRig();
        TrackNodeSetup setup;
        setup.timeline = rig.timeline;
        setup.slots = rig.slots;
        auto* recorder = new TrackRecorderNode(nullptr, {});
        setup.recorder = recorder;
        TrackBench bench(setup);
        engine::NoteLaneSequencerChain& lane = bench.node->laneChain();
        EXPECT_FALSE(lane.hasVoices());
        bench.queue.postCommand(EngineCommandQueue::makeAttributeCommand(bench.node.get(), msg::arm,
                                                                         engine::Arguments::withBool(false)));
        if (c.post)
            c.post(bench.queue, rig, *bench.node);
        bench.queue.commitBatch();
        EXPECT_FALSE(lane.hasVoices()) << "they reach the lane with the batch";
        {
            AllocationTrap trap;
            bench.queue.drainBatches();
            bench.run();
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_EQ(lane.hasVoices(), c.bringsVoices);
        EXPECT_EQ(recorder->hasTouchRooms(), c.bringsVoices);
        EXPECT_EQ(bench.node->chainNoteMerge().output().capacity(),
                  c.bringsVoices ? engine::NoteMergeProcessor::outputCapacity : 1)
            << "the merges' rooms come with the voices";
        bench.queue.drainBatches(); // the applied batch goes back
        bench.queue.runModelActions();
        if (c.letsGoOfTimeline)
            delete rig.timeline; // back to the model thread with its component
    }

    // A clip on the lane from the start: the voices come with the node.
    Rig rig = makeRig();
    rig.lane->childInserted(EventTimelineNode::eventsRow, clipNode(), 0);
    TrackNodeSetup setup;
    setup.timeline = rig.timeline;
    TrackBench bench(setup);
    EXPECT_TRUE(bench.node->laneChain().hasVoices());
    delete rig.slots;
}

// A track's device chain as the model builds it: its note merge's room comes from the track.
DeviceChainNode* trackChain(PreviewNotePlayerNode* preview)
{
    DeviceChainSetup setup;
    setup.previewNotes = preview;
    setup.ownsParts = true;
    setup.noteRoomLater = true;
    return new DeviceChainNode(nullptr, setup);
}

// The note path of a track (its note destination, its two merges, the MIDI parameters' output and
// generated MIDI, the device chain's merge) holds one event a room until notes can first reach it:
// the batch that first lets a source send brings the full rooms ahead of its commands, applying it
// allocates nothing, and the first slice's notes reach the chain whole, as through rooms built in
// place. A batch that lets nothing send brings none; a chain or destination handed over later gets
// its room with the batch that hands it over.
TEST(TrackNode, TheNoteRoomsComeWithTheFirstSourceThatCanSend)
{
    constexpr std::int32_t notes = 24; // within the note mute's 32 a slice
    struct Rig
    {
        NoteSourceNode keys{nullptr}; // a live keyboard playing `notes` note-ons in a slice
        SourceSelectorNode* selector = new SourceSelectorNode(nullptr, nullptr, 0);
        PreviewNotePlayerNode* preview = new PreviewNotePlayerNode(nullptr);
        PreviewNotePlayerNode* chainPreview = new PreviewNotePlayerNode(nullptr);
        NoteDestinationNode* destination = new NoteDestinationNode(nullptr, true);
        MidiParameterContainerNode* parameters =
            new MidiParameterContainerNode(nullptr, nullptr, nullptr, true);
        DeviceChainNode* chain = trackChain(chainPreview);
    };
    const auto post = [](EngineCommandQueue& q, EngineObjectNode* node, std::int32_t message,
                         engine::Arguments* arguments) {
        q.postCommand(EngineCommandQueue::makeAttributeCommand(node, message, arguments));
    };
    const auto previewNotes = [&](EngineCommandQueue& q, PreviewNotePlayerNode* player) {
        for (std::int32_t key = 0; key < notes; ++key) {
            auto* arguments = engine::Arguments::withInt32(key + 20);
            arguments->appendFloat(0.8f);
            post(q, player, core::line::preview_note_player::message::startNote, arguments);
        }
    };
    struct Case
    {
        const char* name;
        std::function<void(EngineCommandQueue&, Rig&, TrackNode&)> post;
        bool brings = true;
        bool sends = true; // the first slice carries the notes to the chain
    };
    const Case cases[] = {
        {"a batch where nothing can send",
         [&](EngineCommandQueue& q, Rig&, TrackNode& track) {
             post(q, &track, msg::arm, engine::Arguments::withBool(false));
         },
         false, false},
        {"a note source selected",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             post(q, r.selector, core::line::source_selector::message::selectedSource,
                  engine::Arguments::withNodeRef(&r.keys));
         }},
        {"the track's first preview notes",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) { previewNotes(q, r.preview); }},
        {"the chain's first preview notes",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) { previewNotes(q, r.chainPreview); }},
        {"a track sending to the note destination",
         [&](EngineCommandQueue& q, Rig& r, TrackNode&) {
             auto* arguments = engine::Arguments::withInt32(0);
             arguments->appendNodeRef(&r.keys);
             post(q, r.destination, core::line::destination_io_bus::message::sourceInserted, arguments);
         }},
        {"an automation lane (the MIDI parameters may send)",
         [&](EngineCommandQueue& q, Rig&, TrackNode& track) {
             q.postChildInserted(&track, core::line::track::relation::automationLanes,
                                 new AutomationLaneNode(nullptr, nullptr, nullptr, nullptr), 0);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (std::int32_t key = 0; key < notes; ++key)
            rig.keys.notes().push({0, 0, key + 20, 0.8f, 0, 0, 0, 0});
        TrackNodeSetup setup;
        setup.source = rig.selector;
        setup.previewNotes = rig.preview;
        setup.noteDestination = rig.destination;
        setup.midiParameters = rig.parameters;
        setup.deviceChain = rig.chain;
        setup.monitor = true;
        setup.autoMonitor = false;
        TrackBench bench(setup);
        const auto rooms = [&] {
            return std::vector<std::int32_t>{bench.node->inputNoteMerge().output().capacity(),
                                             rig.parameters->output().capacity(),
                                             rig.parameters->generatedRoom(),
                                             bench.node->chainNoteMerge().output().capacity(),
                                             rig.chain->noteMerge().output().capacity(),
                                             rig.destination->merged().capacity()};
        };
        const std::vector<std::int32_t> none(6, 1);
        std::vector<std::int32_t> full(6, engine::NoteMergeProcessor::outputCapacity);
        full.back() = NoteDestinationNode::eventCapacity;
        EXPECT_EQ(rooms(), none);
        c.post(bench.queue, rig, *bench.node);
        bench.queue.commitBatch();
        EXPECT_EQ(rooms(), none) << "they reach the track with the batch";
        {
            AllocationTrap trap;
            bench.queue.drainBatches();
            bench.run();
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_EQ(rooms(), c.brings ? full : none);
        EXPECT_EQ(rig.chain->noteMerge().output().count(), c.sends ? notes : 0);
        EXPECT_EQ(rig.chain->noteMerge().output().droppedEvents(), 0u);
        EXPECT_EQ(rig.destination->merged().droppedEvents(), 0u);
        bench.queue.drainBatches();
        bench.queue.runModelActions();

        // A chain handed over afterwards gets its own room with that batch.
        auto* next = trackChain(nullptr);
        auto* replace = engine::Arguments::withInt32(std::int32_t(TrackNode::HeldNode::deviceChain));
        replace->appendNodeRef(next);
        post(bench.queue, bench.node.get(), core::line::track::message::replaceHeld, replace);
        auto* nextDestination = new NoteDestinationNode(nullptr, true);
        replace = engine::Arguments::withInt32(std::int32_t(TrackNode::HeldNode::noteDestination));
        replace->appendNodeRef(nextDestination);
        post(bench.queue, bench.node.get(), core::line::track::message::replaceHeld, replace);
        bench.queue.commitBatch();
        bench.queue.drainBatches();
        EXPECT_EQ(next->noteMerge().output().capacity(), engine::NoteMergeProcessor::outputCapacity);
        EXPECT_EQ(nextDestination->merged().capacity(), NoteDestinationNode::eventCapacity);
        EXPECT_EQ(bench.node->chainNoteMerge().output().capacity(),
                  engine::NoteMergeProcessor::outputCapacity);
        bench.queue.drainBatches();
        bench.queue.runModelActions();
        delete rig.chain; // let go by the track, back to the model thread
        delete rig.destination;
    }
}

TEST(TrackNode, OnlyAnExternalSourceMakesTheInputLive)
{
    for (const bool external : {false, true}) {
        TestAudioSource source(external, 0.5f);
        TrackNodeSetup setup;
        setup.source = new SourceSelectorNode(nullptr, &source, 0);
        setup.arm = true;
        TrackBench bench(setup);
        bench.run();
        EXPECT_EQ(bench.node->audioInputLive(), external);
        // Armed, automatic and no clip: a live input is monitored and reaches the track's output.
        EXPECT_EQ(bench.node->inputAudioPresent(), external);
        EXPECT_EQ(bench.node->autoMonitor().output(), true);
        bench.node.reset();
    }
}

// The application selecting another source (the selector's message 0) reroutes the track's input
// at once: an external source makes it live, a source inside the graph ends that again.
TEST(TrackNode, ANewSelectionReroutesTheInput)
{
    TestAudioSource inside(false, 0.5f);
    TestAudioSource external(true, 0.5f);
    TrackNodeSetup setup;
    auto* selector = new SourceSelectorNode(nullptr, &inside, 0);
    setup.source = selector;
    setup.arm = true;
    TrackBench bench(setup);
    bench.run();
    EXPECT_FALSE(bench.node->audioInputLive());
    std::unique_ptr<engine::Arguments> pick(engine::Arguments::withNodeRef(&external));
    selector->applyAttribute(core::line::source_selector::message::selectedSource, pick.get());
    EXPECT_TRUE(bench.node->audioInputLive());
    bench.run();
    EXPECT_TRUE(bench.node->inputAudioPresent());
    pick.reset(engine::Arguments::withNodeRef(&inside));
    selector->applyAttribute(core::line::source_selector::message::selectedSource, pick.get());
    EXPECT_FALSE(bench.node->audioInputLive());
    bench.node.reset();
}

// A selected source lets a silent track idle while it cannot sound there: one inside the graph (it
// reaches the track through its summation point), or a live input not monitored. Monitoring it
// (the application's explicit value) wakes the track, and the live input is heard at once.
TEST(TrackIdleSources, ASelectedSourceKeepsTheTrackAwakeOnlyWhileItCanSound)
{
    const struct Case
    {
        const char* name;
        bool external;
        bool autoMonitor; // off: the explicit value, on
        std::int32_t compensationDelay;
        bool idles;
    } cases[] = {
        {"a source inside the graph", false, true, 0, true},
        {"a live input, not monitored", true, true, 0, true},
        {"a live input, monitored", true, false, 0, false},
        {"a live input behind a compensation delay", true, true, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestAudioSource source(c.external, 0.5f);
        TrackNodeSetup setup;
        setup.source = new SourceSelectorNode(nullptr, &source, c.compensationDelay);
        setup.autoMonitor = c.autoMonitor;
        setup.monitor = true;
        TrackBench bench(setup);
        const engine::BlockContext context = sliceOf(256);
        std::int32_t ran = 0;
        for (std::int32_t slice = 0; slice < 20; ++slice) {
            if (!bench.node->processFunction().isNone()) {
                bench.node->processFunction()(context);
                ++ran;
            }
            bench.node->postProcess(context);
        }
        EXPECT_EQ(bench.node->isIdle(), c.idles);
        EXPECT_EQ(ran < 20, c.idles);
        if (c.idles && c.external) {
            send(*bench.node, msg::autoMonitor, engine::Arguments::withBool(false));
            send(*bench.node, msg::monitor, engine::Arguments::withBool(true));
            ASSERT_FALSE(bench.node->isIdle());
            bench.run();
            EXPECT_TRUE(bench.node->inputAudioPresent()) << "the monitored input is heard at once";
        }
        bench.node.reset();
    }
}

TEST(TrackNode, InputCountsAsPresentOnlyAboveTheThreshold)
{
    struct Case
    {
        float value;
        std::int32_t frame; // where it sits; -1 for a constant buffer
        bool present;
    } cases[] = {
        {0.0f, 5, false},     {1.5259e-05f, 5, false}, {-1.5259e-05f, 5, false},
        {1.6e-05f, 5, true},  {-1.6e-05f, 63, true},   {0.5f, 64, false}, // past the slice
        {1.6e-05f, -1, true}, {1.5e-05f, -1, false},
    };
    for (const Case& c : cases) {
        engine::AudioOutport port(128, 2);
        engine::AudioBuffer& b = *port.buffer();
        for (std::int32_t i = 0; i < 256; ++i)
            b.data()[i] = 0;
        if (c.frame < 0) {
            b.data()[0] = b.data()[1] = c.value;
            b.makeConstant();
        } else {
            b.stride = 2;
            b.data()[c.frame * 2 + 1] = c.value;
        }
        EXPECT_EQ(TrackNode::hasInputAbove(&b, 64), c.present) << c.value << " at " << c.frame;
    }
}

// A note source inside the graph: its outport carries what the test writes.
struct TestNoteSender final : ComponentNode
{
    TestNoteSender() : ComponentNode(nullptr) {}
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &port_ : nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void play(std::initializer_list<engine::NoteEvent> events)
    {
        auto& buffer = port_.writable<engine::NoteEvent>();
        buffer.clear();
        for (const engine::NoteEvent& event : events)
            buffer.push(event);
    }

    engine::EventOutport port_{engine::PortKind::note, 16};
};

// The note observer sees the notes the device chain is given (here, those another track sends),
// once the application wants it updated; it goes with the track's node.
TEST(TrackNode, TheNoteObserverSeesTheNotesTheChainReceives)
{
    auto* sent = new TestNoteSender;
    auto* observer = new NoteObserverAtomNode({});
    TrackNodeSetup setup;
    setup.noteDestination = sent;
    setup.noteObserver = observer;
    TrackBench bench(setup);
    ASSERT_EQ(bench.node->noteObserver(), observer);

    sent->play({{0, 0, 60, 0.8f, 0, 0, 0, 0}});
    bench.run();
    EXPECT_FALSE(observer->observer().isHeld(60)) << "not updated while nobody looks";
    send(*observer, core::line::analysis_atom::message::shouldBeUpdated, engine::Arguments::withBool(true));
    bench.run();
    EXPECT_TRUE(observer->observer().isHeld(60));
    sent->play({{3 * 256, 1, 60, 0, 0, 0, 0, 0}, {5 * 256, 0, 64, 1.0f, 0, 0, 0, 0}});
    bench.run();
    EXPECT_FALSE(observer->observer().isHeld(60));
    EXPECT_TRUE(observer->observer().isHeld(64));
}

// --- Auto-monitoring ---

struct MonitorCase
{
    const char* name;
    bool armed;
    bool automatic;
    bool liveAudio;
    bool recording;
    bool clipStarts;
    bool monitoring; // after the slice
    std::vector<TrackActions::Entry> reported;
};

TEST(AutoMonitorProcessor, DecidesFromArmClipLiveInputAndRecording)
{
    const MonitorCase cases[] = {
        {"armed, no clip", true, true, true, false, false, true, {{11, nullptr, true}}},
        {"clip starts on live audio",
         true,
         true,
         true,
         false,
         true,
         false,
         {{11, nullptr, true}, {11, nullptr, false}}},
        {"clip starts while recording", true, true, true, true, true, true, {{11, nullptr, true}}},
        {"clip starts, input not live", true, true, false, false, true, true, {{11, nullptr, true}}},
        {"not armed", false, true, true, false, false, false, {}},
        {"manual mode", true, false, true, false, false, false, {}},
    };
    for (const MonitorCase& c : cases) {
        EngineCommandQueue queue;
        TrackActions actions;
        AutoMonitorProcessor monitor;
        engine::EventOutport clips(engine::PortKind::clipLane, 8);
        monitor.connectInport(0, &clips);
        monitor.setActionTarget(&queue, &actions);
        monitor.setAutomatic(c.automatic);
        monitor.setArmed(c.armed);
        monitor.setAudioInputLive(c.liveAudio);
        monitor.requestEvaluation();
        if (c.clipStarts)
            clips.writable<engine::ClipEvent>().push({64 * 256, 0, nullptr, 0, false});
        engine::BlockContext context = sliceOf(128);
        context.isRecording = c.recording;
        monitor.process(context);
        queue.runModelActions();
        EXPECT_EQ(monitor.output(), c.monitoring) << c.name;
        EXPECT_EQ(actions.entries, c.reported) << c.name;
        if (c.clipStarts && !c.monitoring) {
            // The change is written at the clip's frame.
            const auto& out = *static_cast<const engine::EventBuffer<engine::BoolEvent>*>(
                engine::resolvedEventBuffer(monitor.getOutport(0)));
            ASSERT_GT(out.count(), 0);
            EXPECT_EQ(out[out.count() - 1].time, 64 * 256) << c.name;
        }
    }
}

TEST(AutoMonitorProcessor, DisarmingTurnsMonitoringOffAtTheNextSlice)
{
    TrackNodeSetup setup;
    setup.arm = true;
    TrackBench bench(setup);
    bench.run();
    EXPECT_TRUE(bench.node->autoMonitor().output());
    EXPECT_EQ(bench.takeActions(), (std::vector<TrackActions::Entry>{{11, nullptr, true}}));

    send(*bench.node, msg::arm, engine::Arguments::withBool(false));
    {
        AllocationTrap trap;
        bench.run();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(bench.queue.actionPool().used(), 1) << "the report comes from the engine's action pool";
    }
    EXPECT_FALSE(bench.node->autoMonitor().output());
    EXPECT_FALSE(bench.node->trackSequencer().pendingAction());
    EXPECT_EQ(bench.takeActions(), (std::vector<TrackActions::Entry>{{11, nullptr, false}}));
}

TEST(AutoMonitorProcessor, AnExplicitMonitorReachesTheOutputWithoutAReport)
{
    TrackNodeSetup setup;
    setup.autoMonitor = false;
    TrackBench bench(setup);
    bench.run();
    send(*bench.node, msg::monitor, engine::Arguments::withBool(true));
    bench.run();
    EXPECT_TRUE(bench.node->autoMonitor().output());
    const auto& out = *static_cast<const engine::EventBuffer<engine::BoolEvent>*>(
        engine::resolvedEventBuffer(bench.node->autoMonitor().getOutport(0)));
    EXPECT_EQ(out[out.count() - 1].time, 0);
    EXPECT_TRUE(bench.takeActions().empty());

    // Switching automatic mode on re-decides from arm (off).
    send(*bench.node, msg::autoMonitor, engine::Arguments::withBool(true));
    bench.run();
    EXPECT_FALSE(bench.node->autoMonitor().output());
    EXPECT_EQ(bench.takeActions(), (std::vector<TrackActions::Entry>{{11, nullptr, false}}));
}

// --- Notices ---

TEST(TrackNode, NoticesArriveOnceTheProcessingDelayHasPassed)
{
    struct Case
    {
        std::int32_t frames;
        std::int32_t delay;
        int slicesUntilDelivered; // 1: at the end of the slice that queued it
    } cases[] = {{256, 0, 1}, {256, 512, 3}, {256, 100, 1}, {256, 256, 2}, {64, 200, 4}};
    for (const Case& c : cases) {
        TrackBench bench;
        TestClip clip;
        bench.node->queueLaunchedOnEngine(&clip);
        int slices = 0;
        std::vector<TrackActions::Entry> delivered;
        while (delivered.empty() && slices < 10) {
            bench.run(c.frames, c.delay);
            ++slices;
            delivered = bench.takeActions();
        }
        EXPECT_EQ(slices, c.slicesUntilDelivered) << c.frames << " frames, delay " << c.delay;
        EXPECT_EQ(delivered, (std::vector<TrackActions::Entry>{{4, &clip, false}}));
    }
}

// The delay is the application's number: under a huge one a notice waits (past the point where
// its time in frames × 256 would have wrapped round), and the lowest one lets it out at once.
TEST(TrackNode, NoticesSurviveExtremeProcessingDelays)
{
    TrackBench bench;
    TestClip clip;
    bench.node->queueLaunchedOnEngine(&clip);
    for (int i = 0; i < 40000; ++i)
        bench.run(256, INT32_MAX);
    EXPECT_TRUE(bench.takeActions().empty());
    EXPECT_EQ(bench.node->pendingNotices(), 1);
    bench.run(256, INT32_MIN);
    EXPECT_EQ(bench.takeActions(), (std::vector<TrackActions::Entry>{{4, &clip, false}}));
}

TEST(TrackNode, EveryNoticeKindPostsItsAction)
{
    TrackBench bench;
    TestClip clip;
    bench.node->queueLaunchedOnEngine(&clip);
    bench.node->queueLaunchedOnEngine(nullptr); // a stop
    bench.node->queueSlotRecordOnEngine(nullptr);
    bench.node->queueReturnToArrangementOnEngine();
    {
        AllocationTrap trap;
        bench.run();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(bench.queue.actionPool().used(), 4) << "the notices come from the engine's action pool";
    }
    EXPECT_EQ(bench.takeActions(),
              (std::vector<TrackActions::Entry>{
                  {4, &clip, false}, {4, nullptr, false}, {5, nullptr, false}, {8, nullptr, false}}));
}

TEST(TrackNode, AFullNoticeRingDeliversItsOldestAtOnce)
{
    TrackBench bench;
    std::vector<TestClip> clips(TrackNode::noticeCapacity + 2);
    for (TestClip& clip : clips)
        bench.node->queueLaunchedOnEngine(&clip);
    // 127 wait; the three oldest went out as the ring filled, in order, none overwritten.
    EXPECT_EQ(bench.node->pendingNotices(), TrackNode::noticeCapacity - 1);
    auto early = bench.takeActions();
    ASSERT_EQ(early.size(), 3u);
    EXPECT_EQ(early[0].node, &clips[0]);
    EXPECT_EQ(early[2].node, &clips[2]);
    bench.run(256, 0);
    auto rest = bench.takeActions();
    ASSERT_EQ(rest.size(), clips.size() - 3);
    EXPECT_EQ(rest.front().node, &clips[3]);
    EXPECT_EQ(rest.back().node, &clips.back());
}

// --- Follow-action lookups ---

TEST(TrackNode, FollowActionLookupsOverSlotLayouts)
{
    TestClip a, b, c;
    struct Case
    {
        const char* name;
        std::initializer_list<TestClip*> slots;
        TestClip* current;
        TestClip* previous;
        TestClip* next;
        TestClip* wrapping;
        TestClip* first;
        TestClip* last;
    };
    const Case cases[] = {
        {"empty", {}, &a, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"one clip", {&a}, &a, nullptr, nullptr, nullptr, &a, &a},
        {"clip not in the slots", {&a, &b}, &c, nullptr, nullptr, nullptr, &a, &b},
        {"gaps", {nullptr, &a, nullptr, &b, nullptr}, &a, nullptr, nullptr, &b, &a, &b},
        {"gaps, wrapping", {nullptr, &a, nullptr, &b, nullptr}, &b, nullptr, nullptr, &a, &a, &b},
        {"neighbours", {&a, &b, &c}, &b, &a, &c, &c, &a, &c},
        {"last slot", {&a, &b, &c}, &c, &b, nullptr, &a, &a, &c},
        {"first slot", {&a, &b, &c}, &a, nullptr, &b, &b, &a, &c},
        {"the clip twice", {&b, &a, &b, &c}, &b, nullptr, &a, &a, &b, &c},
    };
    for (const Case& k : cases) {
        TrackNodeSetup setup;
        setup.slots = slotsOf(k.slots).release();
        TrackNode node(nullptr, setup);
        EXPECT_EQ(node.previousLauncherClip(k.current), k.previous) << k.name;
        EXPECT_EQ(node.nextLauncherClip(k.current), k.next) << k.name;
        EXPECT_EQ(node.nextLauncherClipWrapping(k.current), k.wrapping) << k.name;
        EXPECT_EQ(node.firstLauncherClip(), k.first) << k.name;
        EXPECT_EQ(node.lastLauncherClip(), k.last) << k.name;
    }
}

TEST(TrackNode, RandomLookupsPickAmongTheFilledSlotsFromTheTracksOwnSequence)
{
    TestClip a, b, c;
    TrackNodeSetup setup;
    setup.slots = slotsOf({&a, nullptr, &b, &a, nullptr, &c}).release();
    setup.seed = 7;
    TrackNode node(nullptr, setup);
    std::vector<engine::SequencedClip*> seen;
    for (int i = 0; i < 200; ++i) {
        engine::SequencedClip* any = node.randomLauncherClip(nullptr);
        ASSERT_TRUE(any == &a || any == &b || any == &c);
        engine::SequencedClip* other = node.randomOtherLauncherClip(&a);
        ASSERT_TRUE(other == &b || other == &c);
        seen.push_back(any);
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), &b), 0);
    EXPECT_NE(std::count(seen.begin(), seen.end(), &c), 0);

    // The same seed gives the same picks; a lone clip has no other.
    TrackNodeSetup again = setup;
    again.slots = slotsOf({&a, nullptr, &b, &a, nullptr, &c}).release();
    TrackNode twin(nullptr, again);
    for (engine::SequencedClip* expected : seen) {
        ASSERT_EQ(twin.randomLauncherClip(nullptr), expected);
        twin.randomOtherLauncherClip(&a);
    }
    TrackNodeSetup lone;
    lone.slots = slotsOf({nullptr, &a, &a}).release();
    TrackNode single(nullptr, lone);
    EXPECT_EQ(single.randomOtherLauncherClip(&a), nullptr);
    TrackNodeSetup once;
    once.slots = slotsOf({nullptr, &a, nullptr}).release();
    EXPECT_EQ(TrackNode(nullptr, once).nextLauncherClipWrapping(&a), nullptr);
    TrackNodeSetup none;
    none.slots = slotsOf({nullptr, nullptr}).release();
    EXPECT_EQ(TrackNode(nullptr, none).randomLauncherClip(nullptr), nullptr);
}

TEST(TrackNode, EmptySlotAfterIsTheNextSlotOnlyWhenItHoldsNoClip)
{
    TestClip a;
    TrackNodeSetup setup;
    setup.slots = slotsOf({&a, nullptr, &a, nullptr}).release();
    TrackNode node(nullptr, setup);
    MatrixTrackSlotsNode& slots = *node.slots();
    EXPECT_EQ(node.emptySlotAfter(slots.slotAt(0)), slots.slotAt(1));
    EXPECT_EQ(node.emptySlotAfter(slots.slotAt(1)), nullptr); // slot 2 holds a clip
    EXPECT_EQ(node.emptySlotAfter(slots.slotAt(2)), slots.slotAt(3));
    EXPECT_EQ(node.emptySlotAfter(slots.slotAt(3)), nullptr); // the last
    MatrixSlotNode stranger(nullptr);
    EXPECT_EQ(node.emptySlotAfter(&stranger), nullptr);

    // Emptying a slot leaves it without a clip.
    send(*slots.slotAt(0), core::line::matrix_slot::message::clip, engine::Arguments::withNodeRef(nullptr));
    EXPECT_EQ(slots.slotAt(0)->clip(), nullptr);
    EXPECT_EQ(node.firstLauncherClip(), &a);
    EXPECT_EQ(node.previousLauncherClip(&a), nullptr);
}

TEST(TrackNode, ChildCommandsForUnknownRelationsAreIgnoredAndCounted)
{
    TrackBench bench;
    TrackNode other(nullptr, true);
    // The planned prerequisites are the dependencies the run orders are built from; the audio
    // thread's list follows when the command applies.
    bench.node->planChildInserted(core::line::track::relation::prerequisiteTracks, &other, 0);
    ASSERT_EQ(bench.node->getDependencies().size(), 1u);
    EXPECT_EQ(bench.node->getDependencies()[0], &other);
    EXPECT_TRUE(bench.node->prerequisites().empty());
    bench.node->childInserted(core::line::track::relation::prerequisiteTracks, &other, 0);
    ASSERT_EQ(bench.node->prerequisites().size(), 1u);
    EXPECT_EQ(bench.node->prerequisites()[0], &other);

    bench.node->childInserted(2, &other, 0);
    bench.node->childRemoved(5, &other, 0);
    bench.node->relationCleared(3);
    bench.node->childInserted(core::line::track::relation::automationLanes, &other, 0); // not a lane
    EXPECT_EQ(bench.node->unknownChildCommands(), 4u);

    bench.node->planChildRemoved(core::line::track::relation::prerequisiteTracks, &other, 0);
    EXPECT_TRUE(bench.node->getDependencies().empty());
    EXPECT_EQ(bench.node->prerequisites().size(), 1u);
    bench.node->childRemoved(core::line::track::relation::prerequisiteTracks, &other, 0);
    EXPECT_TRUE(bench.node->prerequisites().empty());

    MatrixTrackSlotsNode slots(nullptr);
    MatrixSlotNode slot(nullptr);
    slots.childInserted(1, &slot, 0);
    EXPECT_EQ(slots.slotCount(), 0);
    EXPECT_EQ(slots.unknownChildCommands(), 1u);
}

// The lane list grows on the model thread, with the batch that adds the lanes: applying 300 lanes
// (past the room a track starts with) and then 300 more allocates nothing on the audio thread, and
// the storage given up is freed on the model thread.
TEST(TrackNode, AutomationLanesPastTheReservedRoomAllocateNothingOnTheAudioThread)
{
    std::vector<std::unique_ptr<AutomationLaneNode>> lanes;
    TrackBench bench;
    bench.run();
    for (std::size_t total : {std::size_t{300}, std::size_t{600}}) {
        bench.queue.beginBatch();
        while (lanes.size() < total) {
            lanes.push_back(std::make_unique<AutomationLaneNode>(nullptr, nullptr, nullptr, nullptr));
            bench.queue.postChildInserted(bench.node.get(), core::line::track::relation::automationLanes,
                                          lanes.back().get(), std::int64_t(lanes.size() - 1));
        }
        bench.queue.commitBatch();
        AllocationTrap trap;
        bench.queue.drainBatches();
        bench.run();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        ASSERT_EQ(bench.node->automationLanes().laneCount(), std::int32_t(total));
        EXPECT_EQ(bench.node->automationLanes().lane(std::int32_t(total - 1)), lanes.back().get());
    }
    bench.queue.beginBatch();
    bench.queue.postRelationCleared(bench.node.get(), core::line::track::relation::automationLanes);
    bench.queue.commitBatch();
    bench.queue.drainBatches();
    bench.queue.runModelActions();
    EXPECT_EQ(bench.node->automationLanes().laneCount(), 0);
}

TEST(TrackNode, SlicesTogglingArmMonitorAndActiveAllocateNothing)
{
    TestClip a, b;
    TestAudioSource source(true, 0.25f);
    TrackNodeSetup setup;
    setup.slots = slotsOf({&a, &b}).release();
    setup.source = new SourceSelectorNode(nullptr, &source, 0);
    TrackBench bench(setup);
    bench.run(); // first slice outside the trap: the sequencers settle
    bench.takeActions();

    std::unique_ptr<engine::Arguments> on(engine::Arguments::withBool(true));
    std::unique_ptr<engine::Arguments> off(engine::Arguments::withBool(false));
    engine::testsupport::TestTransport transport(44100, 120);
    transport.start();
    std::int64_t allocations = 0;
    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 0)
            bench.takeActions(); // the model thread's tick, outside the trap
        AllocationTrap trap;
        switch (i % 7) {
        case 0:
            bench.node->applyAttribute(msg::arm, i % 2 ? on.get() : off.get());
            break;
        case 2:
            bench.node->applyAttribute(msg::monitor, i % 3 ? on.get() : off.get());
            break;
        case 3:
            bench.node->applyAttribute(msg::autoMonitor, i % 4 ? on.get() : off.get());
            break;
        case 5:
            bench.node->applyAttribute(msg::active, i % 5 ? on.get() : off.get());
            break;
        default:
            break;
        }
        if (i % 97 == 0)
            bench.node->queueLaunchedOnEngine(&a);
        const engine::BlockContext& context = transport.slice(i % 3 ? 128 : 61);
        bench.node->processFunction()(context);
        allocations += trap.allocations();
    }
    EXPECT_EQ(allocations, 0);
}

// A clip launched on one track, or queued there, and moved into another track's slot since, is
// deleted there, or the other track with it: only the other track is told to forget it, but the
// removal reaches every track sequencer holding the clip as its batch applies, whether that track
// runs meanwhile or waits out of the document (taken out and kept). The first track stops what it
// played and never reads the freed clip again (the sanitizers catch a read). The same for a slot
// that a track records into, moved and deleted.
TEST(TrackNode, ALauncherClipOrSlotMovedToAnotherTrackAndDeletedThereIsLetGoByEveryTrackHoldingIt)
{
    namespace slotMsg = core::line::matrix_slot::message;
    constexpr std::int32_t slotsRelation = core::line::matrix_track_slots::relation::slots;
    enum class Held { launched, queued, recordedInto };
    struct Case
    {
        Held held;
        bool withTrack; // the other track is deleted with the clip or slot
        bool runsMeanwhile;
    } cases[] = {
        {Held::launched, false, false},   {Held::launched, false, true}, {Held::launched, true, false},
        {Held::queued, false, false},     {Held::queued, true, true},    {Held::recordedInto, false, false},
        {Held::recordedInto, true, true},
    };
    const auto column = [](MatrixSlotNode* slot) {
        auto* slots = new MatrixTrackSlotsNode(nullptr);
        slots->planChildInserted(slotsRelation, slot, 0);
        slots->childInserted(slotsRelation, slot, 0);
        return slots;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "held " << int(c.held) << (c.withTrack ? ", track deleted" : "")
                                          << (c.runsMeanwhile ? ", runs meanwhile" : ", kept out"));
        // Launched at once; queued, it waits for the next eight bars.
        ClipSettings settings;
        settings.launchQuantization = c.held == Held::queued ? 2 : 1;
        auto* clip = new InstrumentNoteClipEventNode(nullptr, 0.0, 4.0, nullptr, settings);
        auto* slot = new MatrixSlotNode(nullptr, clip);
        TrackNodeSetup setup;
        setup.slots = column(slot);
        TrackBench first(setup);
        TrackNodeSetup otherSetup;
        otherSetup.slots = column(new MatrixSlotNode(nullptr));
        auto other = std::make_unique<TrackBench>(otherSetup);
        engine::TrackSequencerProcessor& sequencer = first.node->trackSequencer();

        engine::testsupport::TestTransport transport(44100, 120);
        transport.start();
        // Past the song's start, which lies on every launch grid.
        for (int i = 0; i < 20; ++i)
            first.node->processFunction()(transport.slice(256));
        if (c.held == Held::recordedInto)
            send(*first.node, core::line::track::message::recordIntoSlot,
                 engine::Arguments::withNodeRef(slot));
        else
            send(*first.node, core::line::track::message::launchClip, engine::Arguments::withNodeRef(clip));
        for (int i = 0; i < 20; ++i)
            first.node->processFunction()(transport.slice(256));
        switch (c.held) {
        case Held::launched:
            ASSERT_EQ(sequencer.clip(), clip);
            break;
        case Held::queued:
            ASSERT_NE(sequencer.pendingAction(), nullptr);
            break;
        case Held::recordedInto:
            ASSERT_EQ(sequencer.recordSlot(), slot);
            break;
        }

        // Moved into the other track's slot (the slot itself, for a recording), then deleted there:
        // the model tells the other track, and the removal reaches the nodes.
        MatrixSlotNode* otherSlot = other->node->slots()->slotAt(0);
        if (c.held == Held::recordedInto) {
            first.node->slots()->planChildRemoved(slotsRelation, slot, 0);
            first.node->slots()->childRemoved(slotsRelation, slot, 0);
            other->node->slots()->planChildInserted(slotsRelation, slot, 1);
            other->node->slots()->childInserted(slotsRelation, slot, 1);
        } else {
            send(*slot, slotMsg::clip, engine::Arguments::withNodeRef(nullptr));
            send(*otherSlot, slotMsg::clip, engine::Arguments::withNodeRef(clip));
        }
        for (int i = 0; i < 5 && c.runsMeanwhile; ++i)
            first.node->processFunction()(transport.slice(256));
        if (c.withTrack) {
            other->node->removed();
        } else if (c.held == Held::recordedInto) {
            send(*other->node, core::line::track::message::forgetLauncherSlot,
                 engine::Arguments::withNodeRef(slot));
            other->node->slots()->planChildRemoved(slotsRelation, slot, 1);
            other->node->slots()->childRemoved(slotsRelation, slot, 1);
            slot->removed();
        } else {
            send(*other->node, core::line::track::message::forgetLauncherClip,
                 engine::Arguments::withNodeRef(clip));
            send(*otherSlot, slotMsg::clip, engine::Arguments::withNodeRef(nullptr));
            clip->removed();
        }
        EXPECT_EQ(sequencer.clip(), nullptr);
        EXPECT_EQ(sequencer.previousClip(), nullptr);
        EXPECT_EQ(sequencer.pendingAction(), nullptr);
        EXPECT_EQ(sequencer.recordSlot(), nullptr);
        // Freed on the model thread while the first track waits.
        if (c.withTrack)
            other.reset();
        else if (c.held == Held::recordedInto)
            delete slot;
        else
            delete clip;

        first.takeActions();
        for (int i = 0; i < 20; ++i)
            first.node->processFunction()(transport.slice(256));
        // What played stopped; a queued launch was dropped, and the arrangement plays on.
        const bool queued = c.held == Held::queued;
        EXPECT_EQ(sequencer.mode(), queued ? engine::TrackSequencerProcessor::arrangementMode
                                           : engine::TrackSequencerProcessor::stoppedMode);
        EXPECT_EQ(sequencer.isActive(), queued);
    }
}

} // namespace
} // namespace kvl::mirror
