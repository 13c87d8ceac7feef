// The timeline and event nodes on the audio thread's side: what each message does and which
// sequencers it tells, the rows and their notifications, the queries the sequencers and lanes ask,
// and rows and lists that take the model thread's prepared room instead of growing.

#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/timelines/TimelineTestSupport.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/timelines/PlaybackPathArgument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvl::mirror::timeline_test {
namespace {

using engine::Arguments;
using engine::testsupport::AllocationTrap;

// A note timeline with sequencers in slots 0 and 2 (slot 1 stays empty).
struct Timeline
{
    // Slots hold raw pointers and the nodes never own a sequencer here. The gap at slot 1 matters:
    // a notification has to pass over a null slot to reach second, so a loop that stopped at the
    // first empty slot would fail the tests that compare both recorders.
    Timeline() : node(std::make_unique<InstrumentNoteEventTimelineNode>(nullptr, nullptr))
    {
        node->sequencerSlots()[0] = &first;
        node->sequencerSlots()[2] = &second;
    }
    // Detaches the recorders before the node is destroyed, so its destruction finds no sequencer
    // in any slot. The null check is needed because a test may reset node itself, as the sample
    // test does.
    ~Timeline()
    {
        if (node)
            node->sequencerSlots() = {};
    }
    // Inserts at the end and forgets what the sequencers were told of it.
    EventNode* add(EventNode* event)
    {
        // An index equal to eventCount() appends. From here the event belongs to the timeline:
        // destroying the node destroys it, while a removal or a clear hands it back and the test
        // must delete it.
        node->childInserted(EventTimelineNode::eventsRow, event, node->eventCount());
        first.clear();
        second.clear();
        return event;
    }
    // Both recorders are declared before node so that they outlive it. Members are destroyed in
    // reverse order, and the node points at them through its slots.
    RecordingSequencer first;
    RecordingSequencer second;
    std::unique_ptr<InstrumentNoteEventTimelineNode> node;
};

// Starts at 1.0, lasts 1.0, is not muted, and has pitch 60 and both velocities 0.5. The table
// sends other values than these, so a message that stores nothing cannot pass by luck; the refused
// cases check that 1.0 and 60 are still there.
EventNode* newInstrumentNote()
{
    return new InstrumentNoteEventNode(nullptr, 1.0, 1.0, new InstrumentNoteContentTimelineNode(nullptr, {}),
                                       false, 60, 0.5, 0.5);
}
// The default mode 1 makes a warped note, whose length is in beats. The table's change to 0
// therefore also switches hasDurationInSeconds(). Settings not named here keep their member
// defaults.
EventNode* newAudioNote(std::int32_t warpMode = 1)
{
    return new AudioNoteEventNode(
        nullptr, 1.0, 1.0, new NoteContentTimelineNode(nullptr, {}), false,
        new WarpEventTimelineNode(nullptr, nullptr), nullptr, nullptr,
        AudioNoteSettings{.warpMode = warpMode, .sampleStartTime = 1.5, .sampleStopTime = 0.5});
}
// The clip has no content timeline. That is enough for messages that store a value on the clip
// itself; a test of the loop settings builds a clip with content and markers instead.
EventNode* newClip()
{
    return new InstrumentNoteClipEventNode(nullptr, 0.0, 4.0, nullptr, ClipSettings{});
}

// The eventTimeChanged call expected of each sequencer: none, one with force false, or one with
// force true.
enum class Notified { no, flagFalse, flagTrue };

// One row of the table. The node and its arguments are given as factories, not as objects, because
// the table is built apart from the runs and each run takes ownership of what it gets.
struct MessageCase
{
    // Becomes part of the gtest test name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::function<EventNode*()> make;
    std::int32_t message;
    // May return null, which stands for a message that arrives without a value.
    std::function<Arguments*()> arguments;
    Notified notified;
    // Checks the stored value; empty for none.
    std::function<bool(const EventNode&)> stored = {};
};

// The cast is unchecked. A case's make must build a Node or a class derived from it, or the stored
// check reads the wrong type.
template <class Node> const Node& as(const EventNode& node)
{
    return static_cast<const Node&>(node);
}

// Moves in time or duration are told unforced. Mute, the warp, fade, onset, grain, reverse and
// sample stop settings of audio notes, and the value points are told forced. Sample start, pitch,
// velocities, the clip's follow and launch settings and a warp's sample time are stored without
// telling anyone. A new message needs a row here that fixes which of the three it is.
std::vector<MessageCase> messageCases()
{
    // Each helper returns a factory that captures the value by copy, so it outlives this function
    // and makes a fresh Arguments whenever it is called.
    auto d = [](double v) { return [v] { return Arguments::withDouble(v); }; };
    // An integer or enumeration member's value comes as an int64, as the model's hooks post it.
    auto i = [](std::int64_t v) { return [v] { return Arguments::withInt64(v); }; };
    auto b = [](bool v) { return [v] { return Arguments::withBool(v); }; };
    auto marker = [] { return new CueMarkerNode(nullptr, 0.0); };
    auto boolPoint = [] { return new BoolValueEventNode(nullptr, 0.0, false); };
    auto intPoint = [] { return new IntegerValueEventNode(nullptr, 0.0, 0); };
    auto indexPoint = [] { return new IndexedValueEventNode(nullptr, 0.0, 0); };
    auto decimalPoint = [] { return new DecimalValueEventNode(nullptr, 0.0, 0.0, 0.0); };
    auto warp = [] { return new WarpEventNode(nullptr, 0.0, 0.0); };
    using A = AudioNoteEventNode;
    // The decimal values are multiples of 0.25. They are exact in float and double and already lie
    // on the beat grid, so the checks can compare with == even after narrowing or rounding. The
    // value's type has to match exactly: pitch 64 as an int64 is stored, while the same 64 as an
    // int32 leaves the pitch at 60.
    return {
        {"NoteTime", newInstrumentNote, core::messages::temporal_event::time, d(2.5), Notified::flagFalse,
         [](const EventNode& n) { return n.start() == 2.5; }},
        {"NoteDuration", newInstrumentNote, core::messages::enduring_event::duration, d(0.5),
         Notified::flagFalse, [](const EventNode& n) { return n.duration() == 0.5; }},
        {"MarkerTime", marker, core::messages::temporal_event::time, d(3.0), Notified::flagFalse},
        {"ClipTime", newClip, core::messages::temporal_event::time, d(8.0), Notified::flagFalse},
        {"NoteMute", newInstrumentNote, core::messages::note_event::isEffectivelyMuted, b(true),
         Notified::flagTrue, [](const EventNode& n) { return as<NoteEventNode>(n).muted(); }},
        {"AudioMute", [] { return newAudioNote(); }, core::messages::note_event::isEffectivelyMuted, b(true),
         Notified::flagTrue},
        {"AudioWarpMode", [] { return newAudioNote(); }, core::messages::audio_note_event::warpMode, i(0),
         Notified::flagTrue,
         [](const EventNode& n) { return as<A>(n).settings().warpMode == 0 && n.hasDurationInSeconds(); }},
        {"AudioFadeIn", [] { return newAudioNote(); }, core::messages::audio_note_event::fadeIn, b(true),
         Notified::flagTrue},
        {"AudioFadeOut", [] { return newAudioNote(); }, core::messages::audio_note_event::fadeOut, b(true),
         Notified::flagTrue},
        {"AudioPreserveOnsets", [] { return newAudioNote(); },
         core::messages::audio_note_event::preserveOnsetsMode, i(2), Notified::flagTrue},
        {"AudioPreviewOnsets", [] { return newAudioNote(); }, core::messages::audio_note_event::previewOnsets,
         b(true), Notified::flagTrue},
        {"AudioSampleStart", [] { return newAudioNote(); }, core::messages::audio_note_event::sampleStartTime,
         d(0.25), Notified::no,
         [](const EventNode& n) { return as<A>(n).settings().sampleStartTime == 0.25; }},
        {"AudioSampleStop", [] { return newAudioNote(); }, core::messages::audio_note_event::sampleStopTime,
         d(3.0), Notified::flagTrue,
         [](const EventNode& n) { return as<A>(n).settings().sampleStopTime == 3.0; }},
        {"AudioGrainSize", [] { return newAudioNote(); }, core::messages::audio_note_event::warpGrainSize,
         i(2), Notified::flagTrue},
        {"AudioReverse", [] { return newAudioNote(); }, core::messages::audio_note_event::reverse, b(true),
         Notified::flagTrue, [](const EventNode& n) { return as<A>(n).settings().reverse; }},
        {"Pitch", newInstrumentNote, core::messages::instrument_note_event::pitch, i(64), Notified::no,
         [](const EventNode& n) { return as<InstrumentNoteEventNode>(n).pitch() == 64; }},
        {"NoteOnVelocity", newInstrumentNote, core::messages::instrument_note_event::noteOnVelocity, d(0.25),
         Notified::no,
         [](const EventNode& n) { return as<InstrumentNoteEventNode>(n).noteOnVelocity() == 0.25f; }},
        {"NoteOffVelocity", newInstrumentNote, core::messages::instrument_note_event::noteOffVelocity,
         d(0.75), Notified::no,
         [](const EventNode& n) { return as<InstrumentNoteEventNode>(n).noteOffVelocity() == 0.75; }},
        {"FollowAction", newClip, core::messages::clip_event::followAction, i(3), Notified::no,
         [](const EventNode& n) { return as<ClipEventNode>(n).followAction() == 3; }},
        {"FollowActionDelay", newClip, core::messages::clip_event::followActionDelay, d(2.0), Notified::no,
         [](const EventNode& n) { return as<ClipEventNode>(n).followActionDelay() == 2.0; }},
        {"LaunchQuantization", newClip, core::messages::clip_event::launchQuantization, i(5), Notified::no,
         [](const EventNode& n) { return as<ClipEventNode>(n).launchQuantization() == 5; }},
        {"UseLoopStart", newClip, core::messages::clip_event::useLoopStartAsQuantizationReference, b(true),
         Notified::no,
         [](const EventNode& n) { return as<ClipEventNode>(n).useLoopStartAsQuantizationReference(); }},
        {"BoolValue", boolPoint, core::messages::bool_value_event::value, b(true), Notified::flagTrue,
         [](const EventNode& n) { return as<BoolValueEventNode>(n).value(); }},
        {"IntegerValue", intPoint, core::messages::integer_value_event::value, i(-7), Notified::flagTrue,
         [](const EventNode& n) { return as<IntegerValueEventNode>(n).value() == -7; }},
        {"IndexedValue", indexPoint, core::messages::indexed_value_event::value, i(-1), Notified::flagTrue,
         [](const EventNode& n) { return as<IndexedValueEventNode>(n).itemIndex() == -1; }},
        {"DecimalValue", decimalPoint, core::messages::decimal_value_event::value, d(0.5), Notified::flagTrue,
         [](const EventNode& n) { return as<DecimalValueEventNode>(n).value() == 0.5; }},
        {"Curvature", decimalPoint, core::messages::decimal_value_event::curvature, d(-0.5),
         Notified::flagTrue,
         [](const EventNode& n) { return as<DecimalValueEventNode>(n).curvature() == -0.5; }},
        {"WarpSampleTime", warp, core::messages::warp_event::sampleTime, d(1.25), Notified::no,
         [](const EventNode& n) { return as<WarpEventNode>(n).sampleTime() == 1.25; }},
        // Unknown ids and values of the wrong type change nothing and tell no one.
        {"UnknownId", newInstrumentNote, 9, i(1), Notified::no,
         [](const EventNode& n) { return as<InstrumentNoteEventNode>(n).pitch() == 60; }},
        {"MarkerHasNoValue", marker, core::messages::bool_value_event::value, b(true), Notified::no},
        {"TimeAsInteger", newInstrumentNote, core::messages::temporal_event::time, i(3), Notified::no,
         [](const EventNode& n) { return n.start() == 1.0; }},
        {"WarpModeAsBool", [] { return newAudioNote(); }, core::messages::audio_note_event::warpMode,
         b(false), Notified::no, [](const EventNode& n) { return as<A>(n).settings().warpMode == 1; }},
        {"PitchAsInt32", newInstrumentNote, core::messages::instrument_note_event::pitch,
         [] { return Arguments::withInt32(64); }, Notified::no,
         [](const EventNode& n) { return as<InstrumentNoteEventNode>(n).pitch() == 60; }},
        {"MuteWithoutValue", newInstrumentNote, core::messages::note_event::isEffectivelyMuted,
         [] { return nullptr; }, Notified::no},
    };
}

// Adds no state of its own. Each run builds its own Timeline, so no case sees what another one
// left behind.
class EventMessage : public testing::TestWithParam<MessageCase>
{
};

TEST_P(EventMessage, StoresItsValueAndTellsTheSequencersAsTheTableSays)
{
    const MessageCase& c = GetParam();
    Timeline timeline;
    // Insertion itself is recorded as an unmute; add() clears that, so the lists compared below
    // hold just what the message caused.
    EventNode* event = timeline.add(c.make());
    std::unique_ptr<Arguments> arguments(c.arguments());
    // The node reads the arguments but does not take them over, so the unique_ptr still frees them
    // at the end of the run. For MuteWithoutValue this passes null.
    event->applyAttribute(c.message, arguments.get());

    // The whole list is compared, so a second or stray notification fails as surely as a missing
    // one. Told compares kind, event and force together.
    std::vector<Told> expected;
    if (c.notified != Notified::no)
        expected.push_back({Told::timeChanged, event, c.notified == Notified::flagTrue});
    EXPECT_EQ(timeline.first.told(), expected);
    EXPECT_EQ(timeline.second.told(), expected);
    // Calling an empty std::function throws, so cases without a check must be skipped here.
    if (c.stored) {
        EXPECT_TRUE(c.stored(*event));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EventMessage, testing::ValuesIn(messageCases()),
                         [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(EventNodes, TimesAndDurationsLieOnTheBeatGridFromConstructionOn)
{
    // The grid step is 1/1048576 of a beat. 1.0000001 * 1048576 is about 1048576.105; adding 0.5
    // and taking the floor gives 1048576, so the expected value is exactly 1.0.
    const double moved = 1.0000001;
    const double grid = std::floor(moved * 1048576.0 + 0.5) / 1048576.0;
    // Guards the test itself: a value already on the grid would make every comparison below pass
    // without any rounding.
    ASSERT_NE(grid, moved);
    Timeline timeline;
    EventNode* note = timeline.add(newInstrumentNote());
    std::unique_ptr<Arguments> time(Arguments::withDouble(moved));
    note->applyAttribute(core::messages::temporal_event::time, time.get());
    EXPECT_EQ(note->start(), grid);
    // The same arguments serve both messages, since applying them leaves the value in place.
    note->applyAttribute(core::messages::enduring_event::duration, time.get());
    EXPECT_EQ(note->duration(), grid);

    // Markers, onsets, warps and value points round at construction too.
    const std::unique_ptr<EventNode> built[] = {
        std::make_unique<CueMarkerNode>(nullptr, moved),
        std::make_unique<OnsetEventNode>(nullptr, moved),
        std::make_unique<WarpEventNode>(nullptr, moved, 0.0),
        std::make_unique<BoolValueEventNode>(nullptr, moved, true),
        std::make_unique<DecimalValueEventNode>(nullptr, moved, 0.0, 0.0),
        std::make_unique<LoopRegionEventNode>(nullptr, moved, moved)};
    for (const auto& node : built) {
        EXPECT_EQ(node->start(), grid);
        // Point events last 0.0. The loop region is the one built here with a duration, and that
        // has to be rounded like its start.
        EXPECT_TRUE(node->duration() == 0.0 || node->duration() == grid);
    }
}

TEST(EventNodes, OnlyAnUnwarpedAudioNoteLastsInSeconds)
{
    // Mode 0 is unwarped. The stored duration of 1.0 is then read as seconds, while in a warped
    // note the same number counts beats.
    std::unique_ptr<EventNode> unwarped(newAudioNote(0));
    EXPECT_TRUE(unwarped->hasDurationInSeconds());
    EXPECT_TRUE(unwarped->isTimeBased());
    EXPECT_EQ(unwarped->durationInSeconds(), 1.0);
    std::unique_ptr<EventNode> warped(newAudioNote(1));
    EXPECT_FALSE(warped->hasDurationInSeconds());
    std::unique_ptr<EventNode> note(newInstrumentNote());
    EXPECT_FALSE(note->hasDurationInSeconds());
    // A note that does not last in seconds answers 0.0 here rather than its length in beats, so
    // callers must ask hasDurationInSeconds() first.
    EXPECT_EQ(note->durationInSeconds(), 0.0);
    EXPECT_TRUE(static_cast<NoteEventNode&>(*unwarped).isAudioEvent());
    EXPECT_FALSE(static_cast<NoteEventNode&>(*note).isAudioEvent());
}

// A new path's sample is swapped in; the reference given up travels back with the message and is
// released when the model thread deletes it; the node's own goes with the node.
TEST(EventNodes, AnAudioNotesNewSampleIsSwappedInAndTheOldOneGoesBackWithTheMessage)
{
    // Declared first so that it outlives every handle, since a handle gives its reference back to
    // this object when it is destroyed.
    CountingMedia media;
    auto handle = [&media](const char* file) {
        return std::make_unique<engine::MediaItemHandle>(media, media.acquireSampleMediaItem(file, 0));
    };
    auto node = std::make_unique<AudioNoteEventNode>(nullptr, 0.0, 1.0, nullptr, false, nullptr, nullptr,
                                                     handle("a.wav"), AudioNoteSettings{});
    // Kept just to compare addresses. The comparison has to come before the message is deleted:
    // until then the old handle is still alive, so its address cannot have been reused for the new
    // one.
    engine::MediaItemHandle* first = node->sample();
    Timeline timeline;
    auto* note = static_cast<AudioNoteEventNode*>(timeline.add(node.release()));

    std::unique_ptr<Arguments> message(new Arguments());
    // The message owns the path argument, which owns the handle for b.wav. With the note's a.wav
    // that makes two references held.
    message->appendOwnedObject(new PlaybackPathArgument(engine::splitMediaPath("b.wav"), handle("b.wav")));
    EXPECT_EQ(media.held, 2);
    {
        // The trap covers the apply step alone, which is the part that runs on the audio thread.
        // The recorders write into fixed arrays, so the notification does not disturb the count.
        AllocationTrap trap;
        note->applyAttribute(core::line::audio_note_event::message::localPlaybackPath, message.get());
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_NE(note->sample(), first);
    EXPECT_EQ(timeline.first.told(), (std::vector<Told>{{Told::timeChanged, note, true}}));
    // After the swap the message carries the a.wav handle, so deleting it takes the count from 2
    // to 1. Had the note released the old handle itself, that would have happened inside the
    // trapped section, on the audio thread.
    message.reset();
    EXPECT_EQ(media.held, 1);
    // Destroying the timeline destroys the note and with it the b.wav handle, which takes the
    // count from 1 to 0.
    timeline.node.reset();
    EXPECT_EQ(media.held, 0);
}

// What the audio player reads of an audio note: the warp points of its own warp timeline (beat and
// sample time) and the onsets of the shared timeline its reference names, as they are now, without
// allocating; edits, a new reference and none reach the next read.
TEST(EventNodes, AnAudioNoteReadsItsWarpPointsAndItsSamplesOnsetsInPlace)
{
    // Both nodes are handed to the note and are not deleted by the test. The raw pointers are kept
    // to edit them later, as the model's messages would.
    auto* warps = new WarpEventTimelineNode(nullptr, nullptr);
    auto* reference = new SharedTimelineReferenceNode(nullptr, nullptr);
    AudioNoteEventNode note(nullptr, 0.0, 4.0, nullptr, false, warps, reference, nullptr,
                            AudioNoteSettings{});
    EXPECT_EQ(note.warpMarkerCount(), 0);
    // The reference names no timeline yet, and that has to read as zero onsets rather than follow
    // a null pointer.
    EXPECT_EQ(note.onsetCount(), 0);

    auto* second = new WarpEventNode(nullptr, 4.0, 2.0);
    warps->childInserted(EventTimelineNode::eventsRow, new WarpEventNode(nullptr, 0.0, 0.5), 0);
    warps->childInserted(EventTimelineNode::eventsRow, second, 1);
    // Only warp points belong in a warp timeline.
    auto stray = std::make_unique<OnsetEventNode>(nullptr, 1.0);
    // A refused node is not taken over, so stray stays with its unique_ptr. The warp count of 2
    // below shows that it was left out.
    warps->childInserted(EventTimelineNode::eventsRow, stray.get(), 2);
    // Lives on the stack because the reference merely names the shared timeline and does not own
    // it. The reference is set back to null before the test ends.
    OnsetEventTimelineNode onsets(nullptr, nullptr);
    for (const double t : {0.25, 1.5})
        onsets.childInserted(EventTimelineNode::eventsRow, new OnsetEventNode(nullptr, t),
                             onsets.eventCount());
    std::unique_ptr<Arguments> to(Arguments::withNodeRef(&onsets));
    reference->applyAttribute(core::line::shared_timeline_reference::message::referencedTimeline, to.get());
    std::unique_ptr<Arguments> moved(Arguments::withDouble(3.0));
    // Changes the second point's sample time from 2.0 to 3.0 after it was inserted. Reading 3.0
    // below shows that the note looks at the points themselves, not at a copy made on insertion.
    second->applyAttribute(core::messages::warp_event::sampleTime, moved.get());

    // The trap lives until the end of the test, but the count is checked before the next Arguments
    // is made, because making one allocates.
    AllocationTrap trap;
    ASSERT_EQ(note.warpMarkerCount(), 2);
    EXPECT_EQ(note.warpMarker(0).beatTime, 0.0);
    EXPECT_EQ(note.warpMarker(0).sampleTime, 0.5);
    EXPECT_EQ(note.warpMarker(1).beatTime, 4.0);
    EXPECT_EQ(note.warpMarker(1).sampleTime, 3.0);
    ASSERT_EQ(note.onsetCount(), 2);
    EXPECT_EQ(note.onsetTime(0), 0.25);
    EXPECT_EQ(note.onsetTime(1), 1.5);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();

    std::unique_ptr<Arguments> none(Arguments::withNodeRef(nullptr));
    // A null node reference is a valid value that detaches the shared timeline. The timeline
    // itself keeps its two onsets.
    reference->applyAttribute(core::line::shared_timeline_reference::message::referencedTimeline, none.get());
    EXPECT_EQ(note.onsetCount(), 0);
    warps->childRemoved(EventTimelineNode::eventsRow, second, 1);
    delete second; // a removed node goes back to the model thread, which deletes it
    EXPECT_EQ(note.warpMarkerCount(), 1);
}

TEST(EventTimelineNodes, InsertsUnmuteRemovalsMuteAndAClearMutesLastToFirst)
{
    Timeline timeline;
    EventNode* events[3];
    for (EventNode*& event : events) {
        event = newInstrumentNote();
        // Inserts directly instead of through add(), which would clear the unmutes that are
        // checked next.
        timeline.node->childInserted(EventTimelineNode::eventsRow, event, timeline.node->eventCount());
    }
    EXPECT_EQ(
        timeline.first.told(),
        (std::vector<Told>{{Told::unmute, events[0]}, {Told::unmute, events[1]}, {Told::unmute, events[2]}}));
    // Position, parent and timeline are set by the insertion itself; the events were built with no
    // link to the timeline.
    EXPECT_EQ(timeline.node->eventAt(1), events[1]);
    EXPECT_EQ(events[1]->parent(), timeline.node.get());
    EXPECT_EQ(events[1]->timeline(), timeline.node.get());

    timeline.first.clear();
    timeline.second.clear();
    // Clearing mutes one event at a time from the back, so three events give mutes for 2, 1, 0.
    // The events lose their parent and timeline links but stay alive.
    timeline.node->relationCleared(EventTimelineNode::eventsRow);
    EXPECT_EQ(timeline.first.told(),
              (std::vector<Told>{{Told::mute, events[2]}, {Told::mute, events[1]}, {Told::mute, events[0]}}));
    EXPECT_EQ(timeline.second.told(), timeline.first.told());
    EXPECT_EQ(timeline.node->eventCount(), 0);
    for (EventNode* event : events) {
        EXPECT_EQ(event->parent(), nullptr);
        EXPECT_EQ(event->timeline(), nullptr);
        // Taken out, not deleted: the model thread deletes them.
        delete event;
    }
}

TEST(EventTimelineNodes, ARemovalThatNamesNoEntryChangesNothing)
{
    Timeline timeline;
    EventNode* a = timeline.add(newInstrumentNote());
    EventNode* b = timeline.add(newInstrumentNote());
    std::unique_ptr<EventNode> stranger(newInstrumentNote());
    // The event pointer decides, not the index. A stranger is ignored although index 0 is in
    // range, while a is found and muted although index 7 lies outside a row of two.
    timeline.node->childRemoved(EventTimelineNode::eventsRow, stranger.get(), 0);
    timeline.node->childRemoved(EventTimelineNode::eventsRow, a, 7);
    EXPECT_EQ(timeline.node->eventCount(), 1);
    EXPECT_EQ(timeline.node->eventAt(0), b);
    EXPECT_EQ(timeline.first.told(), (std::vector<Told>{{Told::mute, a}}));
    // The removal took a out of the row, so it now belongs to the test. b is still in the row and
    // goes with the timeline.
    delete a;
    // Other rows and events of no timeline kind are refused.
    std::unique_ptr<EventNode> refused(newInstrumentNote());
    // A refused insertion must leave ownership with the caller. If either call took its node over,
    // it would be freed twice: refused has its unique_ptr, and the timeline node would own itself.
    timeline.node->childInserted(3, refused.get(), 0);
    timeline.node->childInserted(0, timeline.node.get(), 0);
    EXPECT_EQ(timeline.node->eventCount(), 1);
}

TEST(EventTimelineNodes, LeavingTheGraphReleasesTheSequencers)
{
    Timeline timeline;
    // Sends a single muteAll instead of one mute per event, and the sequencers stay attached.
    timeline.node->muteAllEntries();
    EXPECT_EQ(timeline.first.told(), (std::vector<Told>{{Told::muteAll}}));
    timeline.first.clear();
    timeline.second.clear();
    // Tells each sequencer that the timeline is gone and then empties the slots, so no raw pointer
    // to a sequencer is left behind.
    timeline.node->removed();
    EXPECT_EQ(timeline.first.told(), (std::vector<Told>{{Told::removed}}));
    EXPECT_EQ(timeline.second.told(), (std::vector<Told>{{Told::removed}}));
    for (engine::EventSequencerProcessor* slot : timeline.node->sequencerSlots())
        EXPECT_EQ(slot, nullptr);
}

TEST(TimelineNodes, RowsAndQueriesOfEachKind)
{
    auto* lane = new EventTimelineNode(nullptr, nullptr); // stands for a value atom's node
    std::unique_ptr<EventTimelineNode> atomA(lane);
    auto atomB = std::make_unique<EventTimelineNode>(nullptr, nullptr);
    ClipContentTimelineNode content(nullptr, nullptr, true, 0.5);
    auto* additive = new ClipAutomationTimelineNode(nullptr, nullptr, atomA.get(), nullptr, nullptr);
    content.childInserted(2, additive, 0);
    // On the stack on purpose: row 0 must refuse it, because a row that accepted it would later
    // delete an object that was never on the heap.
    ClipAutomationTimelineNode refused(nullptr, nullptr, atomA.get(), nullptr, nullptr);
    content.childInserted(0, &refused, 0);
    EXPECT_EQ(content.rowCount(), 4);
    EXPECT_EQ(content.row(0).size(), 0u) << "row 0 stays empty";
    // A lookup needs both the atom and the row to match. The right atom with row 1, and another
    // atom with row 2, find nothing. Rows 0 and 4 answer null too, 4 being one past the last of
    // the four rows.
    EXPECT_EQ(content.findClipAutomationTimeline(atomA.get(), 2), additive);
    EXPECT_EQ(content.findClipAutomationTimeline(atomA.get(), 1), nullptr);
    EXPECT_EQ(content.findClipAutomationTimeline(atomB.get(), 2), nullptr);
    EXPECT_EQ(content.findClipAutomationTimeline(atomA.get(), 4), nullptr);
    EXPECT_EQ(content.findClipAutomationTimeline(atomA.get(), 0), nullptr);
    // The atom's node arrives later.
    std::unique_ptr<Arguments> toB(Arguments::withNodeRef(atomB.get()));
    // The lookup compares with the atom the automation names at that moment, so changing the
    // reference is enough and the row needs no update.
    additive->applyAttribute(core::line::clip_automation_timeline::message::automatedValueAtom, toB.get());
    EXPECT_EQ(content.findClipAutomationTimeline(atomB.get(), 2), additive);

    std::unique_ptr<Arguments> on(Arguments::withBool(false));
    // A negative accent comes back as it was sent, so the node does not clamp it to zero.
    std::unique_ptr<Arguments> accent(Arguments::withDouble(-1.0));
    content.applyAttribute(core::line::clip_content_timeline::message::shuffle, on.get());
    content.applyAttribute(core::line::clip_content_timeline::message::accent, accent.get());
    EXPECT_FALSE(content.shuffle());
    EXPECT_EQ(content.accent(), -1.0);

    auto* pressure = new DecimalNoteExpressionTimelineNode(nullptr, nullptr);
    InstrumentNoteContentTimelineNode instrument(nullptr, {nullptr, nullptr, nullptr, nullptr, pressure});
    EXPECT_EQ(instrument.expressionTimeline(4), pressure);
    // Index 5 is one past the five expressions and answers null instead of reading beyond them.
    EXPECT_EQ(instrument.expressionTimeline(5), nullptr);
    auto* pan = new DecimalNoteExpressionTimelineNode(nullptr, nullptr);
    NoteContentTimelineNode plain(nullptr, {nullptr, nullptr, pan, nullptr, nullptr});
    EXPECT_EQ(plain.expressionTimeline(2), pan);
    EXPECT_EQ(plain.expressionTimeline(3), nullptr);
    EXPECT_EQ(plain.expressionTimeline(4), nullptr);
    EXPECT_EQ(plain.rowCount(), 0);

    EXPECT_TRUE(AudioNoteEventTimelineNode(nullptr, nullptr).isAudioNoteTimeline());
    EXPECT_FALSE(InstrumentNoteEventTimelineNode(nullptr, nullptr).isAudioNoteTimeline());
    EXPECT_EQ(TrackTimelineNode(nullptr).rowCount(), 2);
    EXPECT_EQ(ArrangementAutomationTimelineNode(nullptr, nullptr).rowCount(), 0);
}

// An expression set on a note's content reaches the note's sequencers, forced.
TEST(TimelineNodes, ANoteExpressionChangeTellsTheNotesSequencers)
{
    Timeline timeline;
    auto* note = static_cast<NoteEventNode*>(timeline.add(newInstrumentNote()));
    auto* content = static_cast<NoteContentTimelineNode*>(note->contentTimeline());
    auto* volume = new DecimalNoteExpressionTimelineNode(nullptr, nullptr);
    std::unique_ptr<Arguments> set(Arguments::withNodeRef(volume));
    // The same constant is used as the message id here and as the index into the expressions on
    // the next line, so the two numberings have to stay equal.
    content->applyAttribute(NoteContentTimelineNode::volume, set.get());
    EXPECT_EQ(content->expressionTimeline(NoteContentTimelineNode::volume), volume);
    // The change is applied to the content, but the sequencers are told about the note, since that
    // is the event they know.
    EXPECT_EQ(timeline.first.told(), (std::vector<Told>{{Told::timeChanged, note, true}}));
}

TEST(TimelineNodes, AClipsLoopComesFromItsContentsCueMarkers)
{
    // The loop region starts at 1.0 and lasts 2.0, so the loop ends at 3.0. That lies inside the
    // played range from 0.5 to 3.5, and the four different numbers show up any mix-up between the
    // fields.
    auto* markers =
        new ClipCueMarkerTimelineNode(nullptr, nullptr, new LoopRegionEventNode(nullptr, 1.0, 2.0), true,
                                      new CueMarkerNode(nullptr, 0.5), new CueMarkerNode(nullptr, 3.5));
    auto* content = new InstrumentNoteClipContentTimelineNode(nullptr, markers, true, 0.0, nullptr);
    InstrumentNoteClipEventNode clip(nullptr, 8.0, 4.0, content, ClipSettings{.launchQuantization = 3});
    const engine::ClipLoopSettings loop = clip.loopSettings();
    EXPECT_TRUE(loop.loopEnabled);
    EXPECT_EQ(loop.loopStart, 1.0);
    EXPECT_EQ(loop.loopLength, 2.0);
    EXPECT_EQ(loop.playStart, 0.5);
    EXPECT_EQ(loop.playEnd, 3.5);
    EXPECT_FALSE(clip.isAudioClip());
    EXPECT_EQ(clip.launchQuantization(), 3);
    // Asks through the interface that the sequencers are given. The answer has to be this same
    // clip, not null.
    engine::SequencedEvent& event = static_cast<EventNode&>(clip);
    EXPECT_EQ(event.asClip(), &clip);
    std::unique_ptr<Arguments> off(Arguments::withBool(false));
    markers->applyAttribute(core::line::cue_marker_timeline::message::isLoopEnabled, off.get());
    // The settings are gathered anew on each call, so the markers' change shows without any
    // message to the clip.
    EXPECT_FALSE(clip.loopSettings().loopEnabled);
}

// Commands posted through the queue past a row's room: the batch carries the larger row, so the
// audio thread's drain allocates nothing; messages with sequencers attached allocate nothing.
TEST(TimelineNodes, CommandsBeyondTheReservedRoomAllocateNothingOnTheAudioThread)
{
    EngineCommandQueue queue;
    Timeline timeline;
    auto shared = std::make_unique<SharedTimelinesNode>(nullptr);
    std::vector<EventNode*> events;
    // Keeps the onset timelines alive, because the shared container does not own them. The vector
    // is destroyed before shared, so the container has to be emptied before the test ends.
    std::vector<std::unique_ptr<EventTimelineNode>> onsets;
    queue.beginBatch();
    for (std::int32_t i = 0; i < 40; ++i) {
        events.push_back(new InstrumentNoteEventNode(nullptr, i, 1.0, nullptr, false, 60, 1.0, 0.0));
        queue.postChildInserted(timeline.node.get(), EventTimelineNode::eventsRow, events.back(), i);
    }
    // The shared list is tested elsewhere to have room for at least 256 entries, and 300 goes past
    // that number.
    for (std::int32_t i = 0; i < 300; ++i) {
        onsets.push_back(std::make_unique<OnsetEventTimelineNode>(nullptr, nullptr));
        queue.postChildInserted(shared.get(), 0, onsets.back().get(), i);
    }
    // Commands run in the order they were posted, so by now the row holds all 40 events and
    // events[3] is at index 3.
    queue.postChildRemoved(timeline.node.get(), EventTimelineNode::eventsRow, events[3], 3);
    // All 40 changes go to the same event with the values 0 to 39. The last one wins, which is why
    // it ends at 39.0.
    for (std::int32_t i = 0; i < 40; ++i)
        queue.postCommand(EngineCommandQueue::makeAttributeCommand(
            events[10], core::messages::temporal_event::time, Arguments::withDouble(i)));
    queue.commitBatch();
    {
        // The test thread plays the audio thread here. Posting and committing may allocate, so
        // they stay outside the trap.
        AllocationTrap trap;
        queue.drainBatches();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    // This is the model thread's turn and comes after the drain, outside the trap, so its work may
    // use the heap.
    queue.runModelActions();
    EXPECT_EQ(timeline.node->eventCount(), 39);
    EXPECT_EQ(shared->timelines().size(), 300u);
    EXPECT_EQ(events[10]->start(), 39.0);
    // 40 + 1 + 40 makes 81 notifications, but the recorder has room for 64 and drops the last 17
    // so that it never allocates.
    EXPECT_EQ(timeline.first.told().size(), 64u) << "40 unmutes, one mute, 40 changes, kept to its room";
    delete events[3];
    // The container does not own what the test keeps.
    queue.beginBatch();
    // Must run before onsets is destroyed, or the container would be left with pointers to deleted
    // timelines.
    queue.postRelationCleared(shared.get(), 0);
    queue.commitBatch();
    queue.drainBatches();
    queue.runModelActions();
    EXPECT_EQ(shared->timelines().size(), 0u);
}

TEST(SharedTimelineNodes, InsertsAtTheFrontReverseAndOutsideRemovalsAreIgnored)
{
    SharedTimelinesNode shared(nullptr);
    EXPECT_GE(shared.timelines().capacity(), 256u);
    std::unique_ptr<EventTimelineNode> timelines[3];
    for (auto& timeline : timelines) {
        timeline = std::make_unique<OnsetEventTimelineNode>(nullptr, nullptr);
        // Inserting at index 0 each time pushes the earlier entries back, so the order ends as 2,
        // 1, 0.
        shared.childInserted(0, timeline.get(), 0);
    }
    ASSERT_EQ(shared.timelines().size(), 3u);
    EXPECT_EQ(shared.timelines()[0], timelines[2].get());
    EXPECT_EQ(shared.timelines()[2], timelines[0].get());
    EXPECT_EQ(timelines[0]->parent(), nullptr) << "the container is not their parent";
    // Here the index decides, unlike in an event row. timelines[0] is in the list at index 2, yet
    // 3 and -1 are out of range and nothing is removed.
    shared.childRemoved(0, timelines[0].get(), 3);
    shared.childRemoved(0, timelines[0].get(), -1);
    EXPECT_EQ(shared.timelines().size(), 3u);
    shared.childRemoved(0, timelines[1].get(), 1);
    // Taking index 1 out of the order 2, 1, 0 closes the gap and moves timelines[0] from index 2
    // to 1.
    EXPECT_EQ(shared.timelines()[1], timelines[0].get());
    shared.relationCleared(0);
    EXPECT_EQ(shared.timelines().size(), 0u);

    SharedTimelineReferenceNode reference(nullptr, nullptr);
    std::unique_ptr<Arguments> to(Arguments::withNodeRef(timelines[1].get()));
    reference.applyAttribute(core::line::shared_timeline_reference::message::referencedTimeline, to.get());
    // The timeline is no longer in the shared list, yet the reference resolves to it. It holds the
    // node it was sent and does not look it up in the container.
    EXPECT_EQ(reference.timeline(), timelines[1].get());
}

} // namespace
} // namespace kvl::mirror::timeline_test
