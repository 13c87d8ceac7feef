// The engine's sides of the track, its group, the mixer and send modules and the automation lanes:
// what each change from the application posts to the object's node, the queued launcher actions by
// class, the lists kept in step with the node through random edits, the actions of the track's node
// that reach the application, and what the track's recorder hears of dropped members.

#include "ChildListEdits.h"
#include "HookBench.h"
#include "RecordedOperations.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "kavel_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MixerModule.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/PreviewTrackGroup.h"
#include "kavel_core/RecordIntoSlotQueuedMatrixAction.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/StopTrackQueuedMatrixAction.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/VolumeValueAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::Track;
using kvl::mirror::EngineCommand;
using olvest::core::ModelObject;
using Rows = std::vector<Row>;
// A delay line, note queue or automation chain that a message hands over to its node.
const void* const handed = HookBench::handedOver;

template <class Definition> const Definition& trackMember(const ModelObject& object, const char* name)
{
    const auto* member = object.getDefinition()->findMemberByName(base::core::String(name));
    EXPECT_NE(member, nullptr) << name;
    return *static_cast<const Definition*>(member);
}

// The application's change of attribute `name`, as an inbound change request applies it.
template <class Definition, class Value> void applyToTrack(ModelObject& object, const char* name, Value value)
{
    trackMember<Definition>(object, name).setValueThroughObject(&object, value);
}

using Bool = olvest::core::BoolAttributeDefinition;
using Int32 = olvest::core::Int32AttributeDefinition;
using Double = olvest::core::DoubleAttributeDefinition;

// The argument that names `object`'s node in a message.
const void* nodeArgument(kvl::core::EngineObject& object)
{
    return static_cast<const void*>(static_cast<engine::EngineNode*>(object.engineNodeIfCreated()));
}

// The track's hooks post every time the application applies a value, the unchanged one too (the
// generated pitch-bend ranges as an int64); the generated ones of "arm", "monitor" and
// "auto_monitor" only on a change. The arrangement
// becoming active posts without arguments; becoming inactive posts nothing.
TEST(TrackHooks, EachAppliedValueReachesTheTracksNode)
{
    HookBench bench;
    auto track = bench.make<Track>();
    bench.giveNode(*track);
    kvl::core::EngineObject& t = *track;
    const auto message = &HookBench::message;
    const HookCase cases[] = {
        {"active false", [&] { applyToTrack<Bool>(t, "active", false); }, {message(t, 16, {false})}},
        {"compensation latency 64",
         [&] { applyToTrack<Int32>(t, "compensation_latency_in_samples", 64); },
         {message(t, 17, {64, handed, handed})}},
        {"convert pitch bend false",
         [&] { applyToTrack<Bool>(t, "convert_pitch_bend_to_pitch_expressions", false); },
         {message(t, 12, {false})}},
        {"pitch bend up 24",
         [&] { applyToTrack<Int32>(t, "pitch_bend_range_up", 24); },
         {message(t, 13, {std::int64_t{24}})}},
        {"pitch bend down -24",
         [&] { applyToTrack<Int32>(t, "pitch_bend_range_down", -24); },
         {message(t, 14, {std::int64_t{-24}})}},
        {"input delay -5",
         [&] { applyToTrack<Int32>(t, "delay_at_input_relative_to_sequencer", -5); },
         {message(t, 18, {0, handed, handed})}},
        {"note output delay 7",
         [&] { applyToTrack<Int32>(t, "note_output_compensation_delay", 7); },
         {message(t, 19, {7, handed})}},
        {"arrangement active",
         [&] { applyToTrack<Bool>(t, "is_arrangement_active", true); },
         {message(t, 6, {})}},
        {"arrangement inactive", [&] { applyToTrack<Bool>(t, "is_arrangement_active", false); }, {}},
        {"arm", [&] { applyToTrack<Bool>(t, "arm", true); }, {message(t, 0x400000F2, {true})}, Rows{}},
        {"monitor", [&] { applyToTrack<Bool>(t, "monitor", true); }, {message(t, 726, {true})}, Rows{}},
        {"auto monitor",
         [&] { applyToTrack<Bool>(t, "auto_monitor", true); },
         {message(t, 727, {true})},
         Rows{}},
    };
    expectEachAppliedTwice(bench, cases);
    EXPECT_EQ(track->getPitchBendRangeUp(), 24) << "survives the signed byte";
    EXPECT_EQ(track->getPitchBendRangeDown(), -24);
    EXPECT_FALSE(track->getIsArrangementActive());
    EXPECT_TRUE(track->getArm());
}

// A group's "active" goes to its node as the group's own message, and only when it changes; a
// preview group (a subclass) posts the same.
TEST(TrackHooks, AGroupsActivePostsOnlyAChange)
{
    HookBench bench;
    auto group = bench.make<kvl::core::TrackGroup>();
    auto preview = bench.make<kvl::core::PreviewTrackGroup>();
    bench.giveNode(*group);
    bench.giveNode(*preview);
    const auto message = &HookBench::message;
    const std::int32_t active = kvl::core::messages::track_group::active;
    const HookCase cases[] = {
        {"group active",
         [&] { applyToTrack<Bool>(*group, "active", true); },
         {message(*group, active, {true})},
         Rows{}},
        {"group inactive",
         [&] { applyToTrack<Bool>(*group, "active", false); },
         {message(*group, active, {false})},
         Rows{}},
        {"preview group active",
         [&] { applyToTrack<Bool>(*preview, "active", true); },
         {message(*preview, active, {true})},
         Rows{}},
    };
    expectEachAppliedTwice(bench, cases);
    EXPECT_TRUE(preview->getActive());
}

// The pitch-bend ranges keep to their bounds as a read does, and a NaN note length changes nothing,
// while a stored NaN gives way to a number: refused values reach no node.
TEST(TrackHooks, RangesAndNoteLengthsTakeTheReadsRules)
{
    HookBench bench;
    auto track = bench.make<Track>();
    bench.giveNode(*track);
    struct Case
    {
        const char* name;
        std::int32_t value;
    };
    for (const Case c : {Case{"pitch_bend_range_up", 25}, Case{"pitch_bend_range_up", 0},
                         Case{"pitch_bend_range_up", 280}, Case{"pitch_bend_range_down", -25},
                         Case{"pitch_bend_range_down", 0}, Case{"pitch_bend_range_down", -280}}) {
        const std::int32_t before = trackMember<Int32>(*track, c.name).getValue(track.get());
        EXPECT_THROW(applyToTrack<Int32>(*track, c.name, c.value), olvest::core::ValueOutOfRangeException)
            << c.name << " " << c.value;
        EXPECT_EQ(trackMember<Int32>(*track, c.name).getValue(track.get()), before);
    }
    EXPECT_EQ(bench.commit(), Rows{});

    const double nan = std::numeric_limits<double>::quiet_NaN();
    applyToTrack<Double>(*track, "default_note_length", 0.25);
    applyToTrack<Double>(*track, "default_note_length", nan);
    EXPECT_EQ(track->getDefaultNoteLength(), 0.25);
    trackMember<Double>(*track, "default_note_on_velocity").setValueRaw(track.get(), nan);
    applyToTrack<Double>(*track, "default_note_on_velocity", 0.5);
    EXPECT_EQ(track->getDefaultNoteOnVelocity(), 0.5);
}

// A queued action posts by its class, with the clip's or slot's node (made when it has none); a
// launch without its clip, a recording without its slot and no action at all post "no action".
TEST(QueuedMatrixActions, EachClassPostsItsMessage)
{
    HookBench bench;
    auto track = bench.make<Track>();
    bench.giveNode(*track);
    auto clip = bench.makeWithNodeClass<kvl::core::InstrumentNoteClipEvent>();
    auto slot = bench.make<kvl::core::MatrixSlot>();
    bench.giveNode(*slot);

    const auto withClip = [&](auto action, bool clipped) {
        if (clipped)
            trackMember<olvest::core::OneToOneRelationshipDefinition>(*action, "clip")
                .setTargetRaw(action.get(), clip.get());
        return SmartPtr<kvl::core::QueuedMatrixAction>(action.get());
    };
    const auto fromBeat = [&](bool clipped) {
        auto action = kvl::core::LaunchClipFromBeatTimeQueuedMatrixAction::newInstance();
        trackMember<Double>(*action, "beat_time").setValueRaw(action.get(), 12.5);
        trackMember<Bool>(*action, "should_quantize").setValueRaw(action.get(), true);
        return withClip(action, clipped);
    };
    const auto recording = [&](bool slotted) {
        auto action = kvl::core::RecordIntoSlotQueuedMatrixAction::newInstance();
        if (slotted)
            trackMember<olvest::core::OneToOneRelationshipDefinition>(*action, "slot")
                .setTargetRaw(action.get(), slot.get());
        return SmartPtr<kvl::core::QueuedMatrixAction>(action.get());
    };
    const auto quantized = [&](bool clipped) {
        return withClip(kvl::core::LaunchClipQuantizedQueuedMatrixAction::newInstance(), clipped);
    };

    struct Case
    {
        const char* name;
        SmartPtr<kvl::core::QueuedMatrixAction> action;
        std::int32_t message;
        std::function<std::vector<Argument>()> arguments;
    };
    const auto none = [] { return std::vector<Argument>{}; };
    const Case cases[] = {
        {"quantized launch", quantized(true), 0, [&] { return std::vector<Argument>{nodeArgument(*clip)}; }},
        {"launch from beat time", fromBeat(true), 1,
         [&] {
             return std::vector<Argument>{nodeArgument(*clip), 12.5, true};
         }},
        {"record into slot", recording(true), 2, [&] { return std::vector<Argument>{nodeArgument(*slot)}; }},
        {"stop", kvl::core::StopTrackQueuedMatrixAction::newInstance(), 3, none},
        {"no action", nullptr, 7, none},
        {"quantized launch without its clip", quantized(false), 7, none},
        {"launch from beat time without its clip", fromBeat(false), 7, none},
        {"record without its slot", recording(false), 7, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track->setQueuedMatrixAction(c.action.get());
        EXPECT_EQ(bench.commit(), (Rows{HookBench::message(*track, c.message, c.arguments())}));
    }
    EXPECT_EQ(bench.nodesMade, 1) << "the clip's node, made once";

    // A launcher clip about to go: its current node, or none.
    auto other = bench.make<kvl::core::InstrumentNoteClipEvent>();
    track->aboutToRemoveLauncherClip(clip.get());
    track->aboutToRemoveLauncherClip(other.get());
    EXPECT_EQ(bench.commit(), (Rows{HookBench::message(*track, 15, {nodeArgument(*clip)}),
                                    HookBench::message(*track, 15, {static_cast<const void*>(nullptr)})}));
    EXPECT_EQ(other->engineNodeIfCreated(), nullptr);
}

// An action's values come only from reading it: the application can change none of them, and a
// copy keeps the beat time and the quantize flag.
TEST(QueuedMatrixActions, ValuesAreFixedAndCopied)
{
    engineModel();
    auto action = kvl::core::LaunchClipFromBeatTimeQueuedMatrixAction::newInstance();
    const auto& beat = trackMember<Double>(*action, "beat_time");
    const auto& quantize = trackMember<Bool>(*action, "should_quantize");
    beat.setValueRaw(action.get(), 3.75);
    quantize.setValueRaw(action.get(), true);
    EXPECT_EQ(olvest::core::test::illegalState([&] { beat.setValueThroughObject(action.get(), 1.0); }),
              "Illegal state: The value of the beat_time attribute cannot be changed");
    EXPECT_EQ(olvest::core::test::illegalState([&] { quantize.setValue(action.get(), false); }),
              "Illegal state: The value of the should_quantize attribute cannot be changed");
    SmartPtr<ModelObject> copy = action->clone();
    auto* launch = dynamic_cast<kvl::core::LaunchClipFromBeatTimeQueuedMatrixAction*>(copy.get());
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->getBeatTime(), 3.75);
    EXPECT_TRUE(launch->getShouldQuantize());
}

// Mixer and send modules: every applied value is posted, the unchanged one too.
TEST(MixerHooks, EachAppliedValueReachesTheNode)
{
    HookBench bench;
    auto mixer = bench.make<kvl::core::TrackMixerModule>();
    auto send = bench.make<kvl::core::SendModule>();
    bench.giveNode(*mixer);
    bench.giveNode(*send);
    kvl::core::EngineObject& m = *mixer;
    kvl::core::EngineObject& s = *send;
    const auto message = &HookBench::message;
    const HookCase cases[] = {
        {"solo", [&] { applyToTrack<Bool>(m, "solo", true); }, {message(m, 1, {true})}},
        {"muted by solo in place",
         [&] { applyToTrack<Bool>(m, "muted_by_solo_in_place", true); },
         {message(m, 2, {true})}},
        {"mixer alignment delay",
         [&] { applyToTrack<Int32>(m, "output_alignment_compensation_delay", 128); },
         {message(m, 0, {128, handed})}},
        {"pre fader", [&] { applyToTrack<Bool>(s, "pre_fader_result", true); }, {message(s, 0, {true})}},
        {"send alignment delay",
         [&] { applyToTrack<Int32>(s, "output_alignment_compensation_delay", -3); },
         {message(s, 1, {0, handed})}},
        {"send inactive: no engine message", [&] { applyToTrack<Bool>(s, "is_active", false); }, {}},
    };
    expectEachAppliedTwice(bench, cases);
    EXPECT_TRUE(mixer->getSolo());
    EXPECT_EQ(send->getOutputAlignmentCompensationDelay(), -3);
}

// A lane's node hears its timeline (made when it has none) and its value atom (the node it has
// now) every time either is set, the same target too; a null target sends no node.
TEST(AutomationLaneHooks, TimelineAndValueAtomReachTheNode)
{
    HookBench bench;
    auto lane = bench.make<kvl::core::PermanentAutomationLane>();
    bench.giveNode(*lane);
    auto timeline = bench.makeWithNodeClass<kvl::core::ArrangementAutomationTimeline>();
    auto atom = bench.make<kvl::core::VolumeValueAtom>();
    const void* none = nullptr;

    lane->setArrangementTrackAutomationTimeline(timeline.get());
    lane->setArrangementTrackAutomationTimeline(timeline.get());
    lane->setValueAtom(atom.get());
    bench.giveNode(*atom);
    lane->setValueAtom(atom.get());
    lane->setArrangementTrackAutomationTimeline(nullptr);
    lane->setValueAtom(nullptr);
    EXPECT_EQ(bench.commit(),
              (Rows{HookBench::message(*lane, 0, {nodeArgument(*timeline)}),
                    HookBench::message(*lane, 0, {nodeArgument(*timeline)}),
                    HookBench::message(*lane, 1, {none, handed}),
                    HookBench::message(*lane, 1, {nodeArgument(*atom), handed}),
                    HookBench::message(*lane, 0, {none}), HookBench::message(*lane, 1, {none, handed})}));
    EXPECT_EQ(bench.nodesMade, 1);

    // Without a node the lane posts nothing and makes no node.
    auto quiet = bench.make<kvl::core::PermanentAutomationLane>();
    auto other = bench.makeWithNodeClass<kvl::core::ArrangementAutomationTimeline>();
    quiet->setArrangementTrackAutomationTimeline(other.get());
    EXPECT_EQ(bench.commit(), Rows{});
    EXPECT_EQ(bench.nodesMade, 1);
}

// The lists: through random inserts, removals (refused ones too) and clears made as the
// application makes them, a list rebuilt from the commands that reached the owner's node equals
// the model's.
TEST(ChannelLists, TheNodesFollowTheirLists)
{
    HookBench bench;
    auto mixer = bench.make<kvl::core::TrackMixerModule>();
    bench.giveNode(*mixer);
    ListEdits edits = expectNodeFollowsRandomEdits<kvl::core::SendModule>(
        bench, *mixer, "sends",
        [&](bool withNode) {
            if (!withNode)
                return bench.makeWithNodeClass<kvl::core::SendModule>();
            auto send = bench.make<kvl::core::SendModule>();
            bench.giveNode(*send);
            return send;
        },
        70);
    EXPECT_EQ(bench.nodesMade, edits.made) << "one node for each send that had none";

    auto track = bench.make<Track>();
    bench.giveNode(*track);
    bench.nodesMade = 0;
    edits = expectNodeFollowsRandomEdits<kvl::core::PermanentAutomationLane>(
        bench, *track, "automation_lanes",
        [&](bool withNode) {
            if (!withNode)
                return bench.makeWithNodeClass<kvl::core::PermanentAutomationLane>();
            auto lane = bench.make<kvl::core::PermanentAutomationLane>();
            bench.giveNode(*lane);
            return lane;
        },
        71, kvl::core::line::track::relation::automationLanes);
    EXPECT_EQ(bench.nodesMade, edits.made) << "one node for each lane that had none";

    // The tracks a track runs after are referred to: the node's list follows, the tracks keep their
    // counts and parents.
    auto follower = bench.make<Track>();
    bench.giveNode(*follower, HookBench::Children::referenced);
    std::vector<SmartPtr<Track>> others;
    expectNodeFollowsRandomEdits<Track>(
        bench, *follower, "prerequisite_tracks",
        [&](bool withNode) {
            auto other = bench.make<Track>();
            if (withNode)
                bench.giveNode(*other, HookBench::Children::referenced);
            return other;
        },
        72, kvl::core::line::track::relation::prerequisiteTracks);
}

// A group's main and effect tracks follow its node's relations 0 and 1; an inserted track comes
// with its own (track) node, made when it has none.
TEST(ChannelLists, AGroupsNodeFollowsItsTracks)
{
    HookBench bench;
    auto group = bench.make<kvl::core::TrackGroup>();
    bench.giveNode(*group);
    const auto newTrack = [&](bool withNode) {
        auto track = bench.make<Track>();
        if (withNode)
            track->getEngineNode();
        return track;
    };
    expectNodeFollowsRandomEdits<kvl::core::TrackOrTrackGroup>(
        bench, *group, "owned_main_tracks",
        [&](bool withNode) { return SmartPtr<kvl::core::TrackOrTrackGroup>(newTrack(withNode).get()); }, 73,
        kvl::core::TrackGroup::mainTracks);
    expectNodeFollowsRandomEdits<Track>(bench, *group, "owned_effect_tracks", newTrack, 74,
                                        kvl::core::TrackGroup::effectTracks);
    // The tracks go before the group's node, which owns their nodes while they are listed.
    group->clearOwnedMainTracks();
    group->clearOwnedEffectTracks();
    bench.commit();
}

// A track's node refers to the nodes of the tracks it runs after: they stay with their owners.
TEST(ChannelLists, PrerequisiteTrackNodesStayWithTheirOwners)
{
    HookBench bench;
    auto follower = bench.make<Track>();
    auto group = bench.make<kvl::core::TrackGroup>();
    auto first = bench.make<Track>();
    follower->getEngineNode();
    bench.giveNode(*group);
    group->insertOwnedMainTrack(first.get(), 0);
    bench.commit();
    kvl::mirror::EngineObjectNode* node = first->engineNodeIfCreated();
    ASSERT_NE(node, nullptr);
    const engine::Processable* owner = node->parent();
    follower->insertPrerequisiteTrack(first.get(), 0);
    bench.commit();
    EXPECT_EQ(node->parent(), owner);
    follower->removePrerequisiteTrack(first.get(), 0);
    bench.commit();
    EXPECT_EQ(node->parent(), owner);
    group->clearOwnedMainTracks();
    bench.commit();
}

// The shared "tracks" list counts its tracks and sets no parent; the weak prerequisites neither.
TEST(ChannelLists, SharedAndWeakListsLeaveParentsAlone)
{
    HookBench bench;
    auto group = bench.make<kvl::core::TrackGroup>();
    auto owner = bench.make<kvl::core::TrackGroup>();
    auto track = bench.make<Track>();
    auto follower = bench.make<Track>();
    owner->insertOwnedMainTrack(track.get(), 0);
    const auto count = track->referenceCount();
    group->insertTrack(track.get(), 0);
    EXPECT_EQ(track->referenceCount(), count + 1);
    EXPECT_EQ(track->getParent(), owner.get());
    follower->insertPrerequisiteTrack(track.get(), 0);
    EXPECT_EQ(track->referenceCount(), count + 1);
    group->removeTrack(track.get(), 0);
    follower->clearPrerequisiteTracks();
    EXPECT_EQ(track->referenceCount(), count);
    EXPECT_EQ(track->getParent(), owner.get());
}

// The actions of the track's node reach the application as the track's operations; "monitor" is a
// recorded change. Actions whose arguments do not fit are dropped, and so is a launch of a node that
// is no clip of the track (the clip here is not the track's; the slot's node is no clip's).
TEST(TrackActions, TheLaunchersDoingsReachTheApplication)
{
    HookBench bench;
    RecordedOperations sent(RecordedOperations::Detail::kinds);
    auto track = bench.make<Track>();
    auto clip = bench.make<kvl::core::InstrumentNoteClipEvent>();
    auto slot = bench.make<kvl::core::MatrixSlot>();
    std::unique_ptr<kvl::mirror::EngineObjectNode> clipNode(
        bench.recordingNode(*clip, HookBench::Children::referenced));
    std::unique_ptr<kvl::mirror::EngineObjectNode> slotNode(
        bench.recordingNode(*slot, HookBench::Children::referenced));
    const auto act = [&](std::int32_t code, engine::Arguments* arguments) {
        track->handleEngineAction(code, arguments);
        delete arguments;
    };
    act(4, engine::Arguments::withNodeRef(clipNode.get()));
    act(4, nullptr);
    act(4, engine::Arguments::withNodeRef(slotNode.get()));
    act(4, engine::Arguments::withInt32(1));
    act(5, nullptr);
    act(8, new engine::Arguments);
    act(11, engine::Arguments::withBool(true));
    act(11, engine::Arguments::withInt32(0));
    act(11, nullptr);
    act(9, engine::Arguments::withBool(false));
    EXPECT_EQ(sent.sent(),
              (std::vector<std::string>{"stopped_on_engine()", "stopped_on_engine()",
                                        "slot_record_on_engine()", "return_to_arrangement_on_engine()"}));
    EXPECT_TRUE(track->getMonitor());
    EXPECT_EQ(bench.commit(), Rows{}) << "the engine's own change is not posted back";
}

// A member dropped for deletion anywhere in the track (a replaced strong one-to-one, a removed or
// cleared strong list item) is reported to the track's recorder while a recording is open; an item
// taken out without deletion, and a weak item, are not.
TEST(TrackRecorderReports, DroppedMembersAreReportedFirst)
{
    HookBench bench;
    RecordedOperations sent;
    auto track = bench.make<Track>();
    auto recorder = bench.make<kvl::core::TrackRecorder>();
    trackMember<olvest::core::OneToOneRelationshipDefinition>(*track, "track_recorder")
        .setTargetRaw(track.get(), recorder.get());
    std::unique_ptr<engine::Arguments> start(engine::Arguments::withDouble(0.0));
    recorder->handleEngineAction(kvl::core::line::track_recorder::action::recordingStarts, start.get());
    ASSERT_EQ(recorder->openRecordings(), 1);

    auto mixer = bench.make<kvl::core::TrackMixerModule>();
    auto replacement = bench.make<kvl::core::TrackMixerModule>();
    track->setMixer(mixer.get());
    track->setMixer(replacement.get());
    auto kept = bench.make<kvl::core::PermanentAutomationLane>();
    auto dropped = bench.make<kvl::core::PermanentAutomationLane>();
    auto cleared = bench.make<kvl::core::PermanentAutomationLane>();
    auto prerequisite = bench.make<Track>();
    track->insertAutomationLane(kept.get(), 0);
    track->insertAutomationLane(dropped.get(), 1);
    track->insertPrerequisiteTrack(prerequisite.get(), 0);
    track->removeAutomationLane(kept.get(), 0, false);
    track->removeAutomationLane(dropped.get(), 0, true);
    track->removePrerequisiteTrack(prerequisite.get(), 0, true);
    track->insertAutomationLane(cleared.get(), 0);
    track->clearAutomationLanes();

    EXPECT_TRUE(recorder->isBeingDeleted(mixer.get()));
    EXPECT_FALSE(recorder->isBeingDeleted(replacement.get()));
    EXPECT_FALSE(recorder->isBeingDeleted(kept.get()));
    EXPECT_TRUE(recorder->isBeingDeleted(dropped.get()));
    EXPECT_FALSE(recorder->isBeingDeleted(prerequisite.get()));
    EXPECT_TRUE(recorder->isBeingDeleted(cleared.get()));
}

} // namespace
} // namespace model::test
