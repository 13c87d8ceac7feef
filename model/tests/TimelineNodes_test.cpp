// The nodes that the timeline and event classes build: which node class each concrete class gets
// (and with how many rows), the trees built from a document, and the hooks reaching the real nodes
// through the command queue: times on the beat grid, samples acquired from the split path, rows and
// shared lists that grow on the model thread only.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "PluginHostDoubles.h"
#include "SyntheticDocument.h"

#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/DocumentState.h"
#include "kavel_core/EventTimeline.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/OnsetEvent.h"
#include "kavel_core/OnsetEventTimeline.h"
#include "kavel_core/SharedOnsetEventTimelineReference.h"
#include "kavel_core/SharedOnsetTimelines.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/WarpEvent.h"
#include "kavel_core/WarpEventTimeline.h"

#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/timelines/TimelineTestSupport.h"
#include "engine/mirror/tracks/TrackNode.h"

#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace model::test::timeline_nodes_test {
namespace {

using base::core::SmartPtr;
using olvest::core::ClassDefinition;
using olvest::core::ModelObject;
using namespace kvl::core;

// One row of the table in the first test. The node field holds an exact class, and the loop reads
// of<void>() there as "getEngineNode must return null". A rows value of -1 skips the row count
// check, so 0 is a real expectation: the timeline node exists and has no rows.
struct NodeCase
{
    const ClassDefinition* clazz;
    std::type_index node; // typeid(void): no node
    std::int32_t rows;    // of a timeline node; -1 for other nodes
};

// Walks the model's classes and compares names as text. A name that matches nothing records a
// failure without ending the test and gives null, so the rest of the table is still built; the
// loop over the cases then stops at the null entry.
const ClassDefinition* classNamed(const char* name)
{
    for (const ClassDefinition* clazz : engineModel().getClasses())
        if (olvest::core::test::text(clazz->getName()) == name)
            return clazz;
    ADD_FAILURE() << "no class " << name;
    return nullptr;
}

// typeid accepts void, so of<void>() is a valid value that equals no node class. That lets the
// table mark "no node" without a separate flag.
template <class T> std::type_index of()
{
    return typeid(T);
}

// Each class is created through its definition and asked for its node with no bench and no queue,
// so what is compared is the node as first built, before any message has reached it.
TEST(TimelineNodes, EachConcreteClassBuildsItsNodeClass)
{
    // Several classes share a node class on purpose: tempo automation uses the float automation
    // node, and the nine note expression timelines use one decimal node. The row counts differ by
    // kind: 1 for lists of events, 4 for clip contents, 2 for a track's timeline, and 0 for
    // automation timelines and note contents.
    const NodeCase cases[] = {
        {classNamed("audio_note_event_timeline"), of<kvl::mirror::AudioNoteEventTimelineNode>(), 1},
        {classNamed("instrument_note_event_timeline"), of<kvl::mirror::InstrumentNoteEventTimelineNode>(), 1},
        {classNamed("note_clip_event_timeline"), of<kvl::mirror::ClipEventTimelineNode>(), 1},
        {classNamed("onset_event_timeline"), of<kvl::mirror::OnsetEventTimelineNode>(), 1},
        {classNamed("warp_event_timeline"), of<kvl::mirror::WarpEventTimelineNode>(), 1},
        {classNamed("bool_automation_event_timeline"), of<kvl::mirror::BoolAutomationEventTimelineNode>(), 1},
        {classNamed("enum_automation_event_timeline"), of<kvl::mirror::EnumAutomationEventTimelineNode>(), 1},
        {classNamed("integer_automation_event_timeline"),
         of<kvl::mirror::IntegerAutomationEventTimelineNode>(), 1},
        {classNamed("float_automation_event_timeline"), of<kvl::mirror::FloatAutomationEventTimelineNode>(),
         1},
        {classNamed("tempo_automation_event_timeline"), of<kvl::mirror::FloatAutomationEventTimelineNode>(),
         1},
        {classNamed("timbre_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(),
         1},
        {classNamed("pressure_note_expression_timeline"),
         of<kvl::mirror::DecimalNoteExpressionTimelineNode>(), 1},
        {classNamed("transpose_note_expression_timeline"),
         of<kvl::mirror::DecimalNoteExpressionTimelineNode>(), 1},
        {classNamed("volume_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(),
         1},
        {classNamed("pan_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(), 1},
        {classNamed("vibrato_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(),
         1},
        {classNamed("attack_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(),
         1},
        {classNamed("decay_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(),
         1},
        {classNamed("release_note_expression_timeline"), of<kvl::mirror::DecimalNoteExpressionTimelineNode>(),
         1},
        {classNamed("arrangement_cue_marker_timeline"), of<kvl::mirror::CueMarkerTimelineNode>(), 1},
        {classNamed("clip_cue_marker_timeline"), of<kvl::mirror::ClipCueMarkerTimelineNode>(), 1},
        {classNamed("arrangement_automation_timeline"), of<kvl::mirror::ArrangementAutomationTimelineNode>(),
         0},
        {classNamed("absolute_clip_automation_timeline"), of<kvl::mirror::ClipAutomationTimelineNode>(), 0},
        {classNamed("additive_clip_automation_timeline"), of<kvl::mirror::ClipAutomationTimelineNode>(), 0},
        {classNamed("multiplicative_clip_automation_timeline"), of<kvl::mirror::ClipAutomationTimelineNode>(),
         0},
        {classNamed("audio_note_clip_content_timeline"), of<kvl::mirror::AudioNoteClipContentTimelineNode>(),
         4},
        {classNamed("instrument_note_clip_content_timeline"),
         of<kvl::mirror::InstrumentNoteClipContentTimelineNode>(), 4},
        {classNamed("audio_note_content_timeline"), of<kvl::mirror::NoteContentTimelineNode>(), 0},
        {classNamed("instrument_note_content_timeline"), of<kvl::mirror::InstrumentNoteContentTimelineNode>(),
         0},
        {classNamed("track_timeline"), of<kvl::mirror::TrackTimelineNode>(), 2},
        {classNamed("arrangement_timeline"), of<void>(), -1},
        {classNamed("shared_onset_timelines"), of<kvl::mirror::SharedTimelinesNode>(), -1},
        {classNamed("shared_onset_event_timeline_reference"), of<kvl::mirror::SharedTimelineReferenceNode>(),
         -1},
        {classNamed("simple_marker_event"), of<kvl::mirror::EventNode>(), -1},
        {classNamed("start_marker"), of<kvl::mirror::CueMarkerNode>(), -1},
        {classNamed("stop_marker"), of<kvl::mirror::CueMarkerNode>(), -1},
        {classNamed("launch_marker"), of<kvl::mirror::CueMarkerNode>(), -1},
        {classNamed("titled_cue_marker"), of<kvl::mirror::CueMarkerNode>(), -1},
        {classNamed("onset_event"), of<kvl::mirror::OnsetEventNode>(), -1},
        {classNamed("warp_event"), of<kvl::mirror::WarpEventNode>(), -1},
        {classNamed("loop_region"), of<kvl::mirror::LoopRegionEventNode>(), -1},
        {classNamed("bool_value_event"), of<kvl::mirror::BoolValueEventNode>(), -1},
        {classNamed("integer_value_event"), of<kvl::mirror::IntegerValueEventNode>(), -1},
        {classNamed("indexed_value_event"), of<kvl::mirror::IndexedValueEventNode>(), -1},
        {classNamed("decimal_value_event"), of<kvl::mirror::DecimalValueEventNode>(), -1},
        {classNamed("tempo_value_event"), of<kvl::mirror::DecimalValueEventNode>(), -1},
        {classNamed("instrument_note_event"), of<kvl::mirror::InstrumentNoteEventNode>(), -1},
        {classNamed("audio_note_event"), of<kvl::mirror::AudioNoteEventNode>(), -1},
        {classNamed("instrument_note_clip_event"), of<kvl::mirror::InstrumentNoteClipEventNode>(), -1},
        {classNamed("audio_note_clip_event"), of<kvl::mirror::AudioNoteClipEventNode>(), -1},
        {classNamed("time_signature_event"), of<void>(), -1},
    };
    for (const NodeCase& c : cases) {
        // An ASSERT here returns from the whole test, not just from this case, so the cases after
        // a null class are not run. It has to come before the trace below, which reads the class's
        // name.
        ASSERT_NE(c.clazz, nullptr);
        SCOPED_TRACE(olvest::core::test::text(c.clazz->getName()));
        SmartPtr<ModelObject> object = c.clazz->createInstance();
        object->bindRelationships();
        auto* engineObject = dynamic_cast<EngineObject*>(object.get());
        ASSERT_NE(engineObject, nullptr);
        kvl::mirror::EngineObjectNode* node = engineObject->getEngineNode();
        // The "no node" cases are settled first, because the ASSERT_NE below would fail them.
        // Nothing was built for them, so there is nothing to delete either.
        if (c.node == of<void>()) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        // typeid of the dereferenced pointer gives the object's dynamic class, and the comparison
        // is exact: a node of a class derived from the expected one fails. The null check above
        // must stay ahead of it, as typeid on a dereferenced null pointer throws.
        EXPECT_EQ(std::type_index(typeid(*node)), c.node);
        if (c.rows >= 0) {
            auto* timeline = dynamic_cast<kvl::mirror::TimelineNode*>(node);
            ASSERT_NE(timeline, nullptr);
            EXPECT_EQ(timeline->rowCount(), c.rows);
        }
        // The link back is compared as an EngineObject pointer, the same base that getEngineNode
        // was called through.
        EXPECT_EQ(node->modelObject(), engineObject);
        // The test deletes the node by hand at the end of each case, while object still holds the
        // model object that the node points back to.
        delete node;
    }
}

// The document's tracks own the trees that their sequencers will walk: clip timeline, clips, their
// contents, note timelines and notes, in the model's order and on the beat grid.
TEST(TimelineNodes, ATracksNodeHoldsTheTreeOfItsClipsAndNotes)
{
    // The numbers expected below follow from these: 12 notes over 3 clips make 4 notes a clip, and
    // with 2 tracks the clips alternate, so the first track gets the first and the third.
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 2, .clips = 3, .notes = 12});
    auto* track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    // This is the one call that asks the model for a node. Everything below is read from the
    // track's node downwards, so a child that was not built along with it shows up as a null or a
    // wrong count.
    auto* trackNode = static_cast<kvl::mirror::TrackNode*>(track->getEngineNode());
    auto* timeline = dynamic_cast<kvl::mirror::TrackTimelineNode*>(trackNode->timeline());
    ASSERT_NE(timeline, nullptr);
    kvl::mirror::ClipEventTimelineNode* clips = timeline->clipTimeline();
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(clips->eventCount(), 2) << "clips 1 and 3 of the three go to the first track";
    // Index 1 on this track is the document's third clip, which is why its start is 16 and not the
    // start of the second clip.
    auto* clip = dynamic_cast<kvl::mirror::InstrumentNoteClipEventNode*>(clips->event(1));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->start(), 16.0);
    EXPECT_EQ(clip->parent(), clips);
    auto* content =
        dynamic_cast<kvl::mirror::InstrumentNoteClipContentTimelineNode*>(clip->contentTimeline());
    ASSERT_NE(content, nullptr);
    EXPECT_NE(dynamic_cast<kvl::mirror::ClipCueMarkerTimelineNode*>(content->cueMarkerTimeline()), nullptr);
    kvl::mirror::NoteEventTimelineNode* notes = content->noteTimeline();
    ASSERT_NE(notes, nullptr);
    EXPECT_FALSE(notes->isAudioNoteTimeline());
    ASSERT_EQ(notes->eventCount(), 4);
    // Index 3 is the last of the four notes; the count was asserted above, so the index is in
    // range.
    auto* note = dynamic_cast<kvl::mirror::InstrumentNoteEventNode*>(notes->event(3));
    ASSERT_NE(note, nullptr);
    // Comparing doubles with == works here because 0.75 is exact in binary and also a whole number
    // of steps on the 1/1048576 beat grid: 786432 of them.
    EXPECT_EQ(note->start(), 0.75);
    EXPECT_EQ(note->timeline(), notes);
    EXPECT_NE(dynamic_cast<kvl::mirror::InstrumentNoteContentTimelineNode*>(note->contentTimeline()),
              nullptr);
    EXPECT_EQ(note->contentTimeline()->parent(), note);
    // Only the root is deleted; the clip, content and note nodes reached above belong to its tree
    // and must not be used after this line.
    delete trackNode;
}

// The hooks' messages reach the real nodes through the queue: a moved note lands on the beat grid,
// its sample is acquired from the path split at its last "?" (a bad item number acquires nothing),
// and the reference it gives up goes back with the batch.
TEST(TimelineNodes, HookedChangesReachTheEventNodes)
{
    HookBench bench;
    // Declared after the bench and so destroyed before it. The context holds a plain pointer to
    // it, which is why the test sets that pointer back to null at the end.
    kvl::mirror::timeline_test::CountingMedia media;
    bench.context.setMedia(&media);
    {
        SmartPtr<InstrumentNoteEvent> note = bench.make<InstrumentNoteEvent>();
        // The node is taken before the changes, so the new time and pitch have to travel to it as
        // messages; a node built afterwards could simply read them from the model.
        auto* node = static_cast<kvl::mirror::InstrumentNoteEventNode*>(note->getEngineNode());
        note->applyTime(1.0000001);
        note->applyPitch(72);
        bench.commit();
        // Worked through: 1.0000001 * 1048576 is about 1048576.105, adding 0.5 and taking the
        // floor gives 1048576, and dividing gives exactly 1.0. The model's time is off the grid,
        // the node's is on it.
        EXPECT_EQ(node->start(), std::floor(1.0000001 * 1048576.0 + 0.5) / 1048576.0);
        EXPECT_EQ(node->pitch(), 72);

        SmartPtr<AudioNoteEvent> audio = bench.make<AudioNoteEvent>();
        // The path is set before the node exists. The node therefore has its sample as soon as it
        // is built, and the two checks below need no commit.
        audio->applyLocalPlaybackPath(base::core::String("a.wav?12"));
        auto* audioNode = static_cast<kvl::mirror::AudioNoteEventNode*>(audio->getEngineNode());
        ASSERT_NE(audioNode->sample(), nullptr);
        // The double records an acquired sample as path, "@" and item number, so "a.wav?12" shows
        // up as "a.wav@12".
        EXPECT_EQ(media.acquired, (std::vector<std::string>{"a.wav@12"}));
        // This path has two question marks. Splitting at the last gives "dir?x/b.wav" and item 7;
        // splitting at the first would give "dir" and a rest that is no number.
        audio->applyLocalPlaybackPath(base::core::String("dir?x/b.wav?7"));
        bench.commit();
        // The model actions run after the commit and before held is read: a sample that the node
        // gives up is counted as returned only once both steps are done.
        bench.queue.runModelActions();
        EXPECT_EQ(media.acquired, (std::vector<std::string>{"a.wav@12", "dir?x/b.wav@7"}));
        EXPECT_EQ(media.held, 1) << "the first sample went back with the batch";

        // The capture covers only the call that sets the path, so the report has to be written on
        // the model side, at that call, and not later when the batch is applied.
        testing::internal::CaptureStderr();
        audio->applyLocalPlaybackPath(base::core::String("c.wav?x"));
        const std::string report = testing::internal::GetCapturedStderr();
        bench.commit();
        bench.queue.runModelActions();
        EXPECT_EQ(media.acquired.size(), 2u) << "a bad item number names no media item";
        // The bad path still replaces the earlier one: the node ends with no sample instead of
        // keeping the one from "dir?x/b.wav".
        EXPECT_EQ(audioNode->sample(), nullptr);
        EXPECT_EQ(media.held, 0);
        EXPECT_NE(report.find("c.wav?x"), std::string::npos) << report;
    }
    // The block above has released both notes while the bench and the media were still alive. This
    // commit and the model actions carry out what those releases left in the queue, before the
    // media is detached.
    bench.commit();
    bench.queue.runModelActions();
    bench.context.setMedia(nullptr);
}

// Events inserted into a timeline that already has a node: the batch brings the larger row, so the
// audio thread applies it without allocating; removal and clear follow.
TEST(TimelineNodes, InsertedEventsArriveInARowPreparedOnTheModelThread)
{
    HookBench bench;
    {
        SmartPtr<InstrumentNoteEventTimeline> timeline = bench.make<InstrumentNoteEventTimeline>();
        // The node is made while the timeline is empty, so all 50 events have to reach it through
        // the queue.
        auto* node = static_cast<kvl::mirror::InstrumentNoteEventTimelineNode*>(timeline->getEngineNode());
        std::vector<SmartPtr<InstrumentNoteEvent>> notes;
        for (std::int32_t i = 0; i < 50; ++i) {
            // The vector keeps its own reference to each note, so notes[0] is still valid for the
            // removal below.
            notes.push_back(bench.make<InstrumentNoteEvent>());
            notes.back()->applyTime(i);
            timeline->insertEvent(notes.back().get(), i);
        }
        // Committing and draining are called separately here, where other tests use
        // bench.commit(), so that the trap surrounds the draining alone. Preparing the batch may
        // allocate; applying it may not.
        bench.queue.commitBatch();
        {
            engine::testsupport::AllocationTrap trap;
            bench.queue.drainBatches();
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        ASSERT_EQ(node->eventCount(), 50);
        EXPECT_EQ(node->event(49)->start(), 49.0);
        // Removal takes both the event and its index. The rest move down by one, so the note at
        // beat 1 becomes event 0.
        timeline->removeEvent(notes[0].get(), 0);
        bench.commit();
        EXPECT_EQ(node->event(0)->start(), 1.0);
        timeline->clearEvents();
        bench.commit();
        EXPECT_EQ(node->eventCount(), 0);
    }
}

// The model feeds an audio note's player: the warp events of the note's content and the onsets of
// the shared timeline its reference names reach the note's node through the queue (inserts, a moved
// sample time, another reference), and the node reads them as they stand.
TEST(TimelineNodes, AnAudioNotesWarpPointsAndOnsetsFollowTheModel)
{
    HookBench bench;
    {
        SmartPtr<SharedOnsetTimelines> shared = bench.make<SharedOnsetTimelines>();
        // Called for its effect, not its result: the shared list needs a node before the insert so
        // that the onset timeline gets one too. A reference passes on only a node that its
        // timeline already has.
        shared->getEngineNode();
        SmartPtr<OnsetEventTimeline> onsets = bench.make<OnsetEventTimeline>();
        shared->insertTimeline(onsets.get(), 0);
        SmartPtr<AudioNoteEvent> note = bench.make<AudioNoteEvent>();
        SmartPtr<AudioNoteContentTimeline> content = bench.make<AudioNoteContentTimeline>();
        SmartPtr<WarpEventTimeline> warps = bench.make<WarpEventTimeline>();
        SmartPtr<SharedOnsetEventTimelineReference> reference =
            bench.make<SharedOnsetEventTimelineReference>();
        // The content is put together from the inside out before the note is asked for its node.
        // At this point the reference names no timeline and the warp timeline is empty, hence the
        // two zero counts below.
        setOwnedTarget(content.get(), "warp_event_timeline", warps.get());
        setOwnedTarget(content.get(), "onset_event_timeline_reference", reference.get());
        setOwnedTarget(note.get(), "content_timeline", content.get());
        bench.commit();
        auto* node = static_cast<kvl::mirror::AudioNoteEventNode*>(note->getEngineNode());
        EXPECT_EQ(node->warpMarkerCount(), 0);
        EXPECT_EQ(node->onsetCount(), 0);

        std::vector<SmartPtr<WarpEvent>> points;
        for (const double beat : {0.0, 8.0}) {
            points.push_back(bench.make<WarpEvent>());
            points.back()->applyTime(beat);
            // The sample times start as 0 and 2. The second is changed to 3 before the commit, so
            // the check for 3.0 shows that the later value wins within one batch.
            points.back()->applySampleTime(beat / 4);
            warps->insertEvent(points.back().get(), warps->eventsCount());
        }
        std::vector<SmartPtr<OnsetEvent>> hits;
        for (const double seconds : {0.5, 1.25}) {
            hits.push_back(bench.make<OnsetEvent>());
            hits.back()->applyTime(seconds);
            onsets->insertEvent(hits.back().get(), onsets->eventsCount());
        }
        // The onsets were inserted before the reference names their timeline, all in one batch.
        // The note's node must see both, although it had no link to them when they were inserted.
        reference->setTimeline(onsets.get());
        points[1]->applySampleTime(3.0);
        bench.commit();
        ASSERT_EQ(node->warpMarkerCount(), 2);
        EXPECT_EQ(node->warpMarker(1).beatTime, 8.0);
        EXPECT_EQ(node->warpMarker(1).sampleTime, 3.0);
        ASSERT_EQ(node->onsetCount(), 2);
        EXPECT_EQ(node->onsetTime(0), 0.5);
        EXPECT_EQ(node->onsetTime(1), 1.25);

        // Clearing the reference takes the onsets away from the note only; the shared timeline
        // still holds both events.
        reference->setTimeline(nullptr);
        // With the first point gone, the one at beat 8 moves from index 1 to index 0.
        warps->removeEvent(points[0].get(), 0);
        bench.commit();
        EXPECT_EQ(node->onsetCount(), 0);
        ASSERT_EQ(node->warpMarkerCount(), 1);
        EXPECT_EQ(node->warpMarker(0).beatTime, 8.0);
    }
    bench.commit();
    bench.queue.runModelActions();
}

// Two rules are checked: the shared list's node mirrors the order of the model's list, and a
// reference passes on the node that its timeline has at the moment it is set, without making one.
TEST(TimelineNodes, SharedTimelinesFollowTheirRelationAndReferencesTakeCurrentNodes)
{
    HookBench bench;
    {
        SmartPtr<SharedOnsetTimelines> shared = bench.make<SharedOnsetTimelines>();
        auto* node = static_cast<kvl::mirror::SharedTimelinesNode*>(shared->getEngineNode());
        std::vector<SmartPtr<OnsetEventTimeline>> timelines;
        for (std::int32_t i = 0; i < 3; ++i) {
            timelines.push_back(bench.make<OnsetEventTimeline>());
            // Each timeline goes in at the front, so the order ends up reversed: timelines[2] is
            // first and timelines[0] last. The loop below therefore compares entry i with
            // timelines[2 - i].
            shared->insertTimeline(timelines.back().get(), 0);
        }
        bench.commit();
        ASSERT_EQ(node->timelines().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(node->timelines()[i], timelines[2 - i]->engineNodeIfCreated());

        SmartPtr<SharedOnsetEventTimelineReference> reference =
            bench.make<SharedOnsetEventTimelineReference>();
        auto* referenceNode =
            static_cast<kvl::mirror::SharedTimelineReferenceNode*>(reference->getEngineNode());
        // This timeline is never put into the shared list, and nothing asks for its node. The
        // reference must hold null and must not make a node for it.
        SmartPtr<OnsetEventTimeline> loose = bench.make<OnsetEventTimeline>();
        reference->setTimeline(loose.get());
        bench.commit();
        EXPECT_EQ(referenceNode->timeline(), nullptr) << "a timeline without a node yet";
        reference->setTimeline(timelines[1].get());
        bench.commit();
        EXPECT_EQ(referenceNode->timeline(), timelines[1]->engineNodeIfCreated());

        shared->clearTimelines();
        bench.commit();
        EXPECT_EQ(node->timelines().size(), 0u);
        // Let go of the shared timeline here: one released while the queue deletes another
        // component (the reference) loses its node, which no list owns any more.
        reference->setTimeline(nullptr);
        bench.commit();
    }
}

// An onset timeline deleted from the document's shared timelines while an audio note's reference
// names it: the manager empties the reference in place as the transaction ends, and the reference's
// node lets go of the timeline's node in the batch that removes it, before the node is freed.
TEST(TimelineNodes, AReferenceLetsGoOfADeletedSharedTimeline)
{
    // Declared first, so destroyed last: the document below is given a pointer to this bench's
    // context.
    HookBench bench;
    ObjectMaker maker;
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1});
    document->setEngineContext(&bench.context);
    SmartPtr<AudioNoteClipEvent> clip = maker.audioClip(base::core::String("none.wav"), 0);
    auto* track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    track->getTimeline()->getClipTimeline()->insertEvent(clip.get(), 0);
    auto* note =
        static_cast<AudioNoteEvent*>(static_cast<AudioNoteClipContentTimeline*>(clip->getContentTimeline())
                                         ->getNoteTimeline()
                                         ->eventAt(0));
    SharedOnsetEventTimelineReference* reference =
        static_cast<AudioNoteContentTimeline*>(note->getContentTimeline())->getOnsetEventTimelineReference();
    SharedOnsetTimelines* shared = document->getDocumentState()->getSharedOnsetTimelines();
    // The list's node has to exist before the insert below, or the onset timeline would have no
    // node for the reference to name.
    shared->getEngineNode();
    auto* referenceNode = static_cast<kvl::mirror::SharedTimelineReferenceNode*>(reference->getEngineNode());
    OnsetEventTimeline* onsets = nullptr;
    {
        // The block drops the test's own reference, which leaves the shared list to keep the
        // timeline alive. The raw pointer onsets must not be followed once removeTimeline has been
        // called.
        SmartPtr<OnsetEventTimeline> made = bench.make<OnsetEventTimeline>();
        onsets = made.get();
        shared->insertTimeline(onsets, 0);
    }
    reference->setTimeline(onsets);
    bench.commit();
    // Establishes the starting point: the node really names the timeline before the deletion, so
    // the nulls at the end are a change and not the initial state.
    ASSERT_NE(referenceNode->eventTimeline(), nullptr);
    ASSERT_EQ(referenceNode->timeline(), onsets->engineNodeIfCreated());

    SmartPtr<QueuedActionsManager> manager(new QueuedActionsManager());
    manager->setRoot(document.get());
    // The removal must lie between beginChanges and endChanges on a manager rooted at the
    // document. The model's reference is checked right after endChanges, before any commit, so it
    // is emptied on the model side first.
    manager->beginChanges();
    shared->removeTimeline(onsets, 0, true);
    manager->endChanges();
    EXPECT_EQ(reference->getTimeline(), nullptr);
    bench.commit();
    bench.queue.runModelActions();
    EXPECT_EQ(referenceNode->timeline(), nullptr);
    EXPECT_EQ(referenceNode->eventTimeline(), nullptr);
}

} // namespace
} // namespace model::test::timeline_nodes_test
