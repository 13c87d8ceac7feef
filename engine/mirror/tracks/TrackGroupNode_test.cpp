#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/ValueAtomNode.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/testsupport/DocumentFixture.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kvl::mirror::testsupport {
namespace {

using Steps = std::vector<std::string>;

void switchActive(TrackGroupNode& group, bool active)
{
    std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withBool(active));
    group.applyAttribute(core::line::track_group::message::active, arguments.get());
}

// top: track "t1", group A (tracks "a1", "a2", master "a master" and group B with "b1"), effect
// track "fx", master "master".
struct Groups
{
    Groups()
    {
        bModel.lists.lists[0] = {new TracedTrack(trace, "b1")};
        b = new TrackGroupNode(nullptr, &bModel);
        aModel.lists.lists[0] = {new TracedTrack(trace, "a1"), new TracedTrack(trace, "a2"), b};
        aModel.master = new TracedTrack(trace, "a master");
        a = new TrackGroupNode(nullptr, &aModel);
        topModel.lists.lists[0] = {new TracedTrack(trace, "t1"), a};
        topModel.lists.lists[1] = {new TracedTrack(trace, "fx")};
        topModel.master = new TracedTrack(trace, "master");
        top = std::make_unique<TrackGroupNode>(nullptr, &topModel);
        top->buildChildren(true);
        top->installRunOrders();
    }
    Steps slice()
    {
        top->processChildren(sliceContext(64, 48000, false));
        return trace.take();
    }

    Trace trace;
    FakeTrackGroup bModel, aModel, topModel;
    TrackGroupNode* a;
    TrackGroupNode* b;
    std::unique_ptr<TrackGroupNode> top;
};

TEST(TrackGroupNodeTest, FlattenedListRunsMainTracksThenEffectsThenTheMaster)
{
    Groups groups;
    EXPECT_EQ(groups.slice(), (Steps{"t1", "a1", "a2", "b1", "a master", "fx", "master"}));
}

TEST(TrackGroupNodeTest, InactiveGroupLeavesTheSliceAndReturnsWithoutARebuild)
{
    Groups groups;
    const engine::RunOrder* order = groups.top->runOrder();
    switchActive(*groups.a, false);
    EXPECT_FALSE(static_cast<TrackOrTrackGroupNode*>(groups.a->master())->isParentActive());
    EXPECT_EQ(groups.slice(), (Steps{"t1", "fx", "master"}));
    switchActive(*groups.a, true);
    EXPECT_EQ(groups.slice(), (Steps{"t1", "a1", "a2", "b1", "a master", "fx", "master"}));
    EXPECT_EQ(groups.top->runOrder(), order);
}

TEST(TrackGroupNodeTest, NestedGroupStaysOutWhileItsParentIsOff)
{
    Groups groups;
    switchActive(*groups.a, false);
    switchActive(*groups.b, false);
    switchActive(*groups.b, true);
    EXPECT_TRUE(groups.b->isOwnActive());
    EXPECT_FALSE(groups.b->isChannelActive());
    EXPECT_EQ(groups.slice(), (Steps{"t1", "fx", "master"}));
    switchActive(*groups.a, true);
    EXPECT_EQ(groups.slice(), (Steps{"t1", "a1", "a2", "b1", "a master", "fx", "master"}));
}

TEST(TrackGroupNodeTest, GroupBuiltInsideAnInactiveAncestorStartsInactive)
{
    Trace trace;
    FakeTrackGroup model;
    model.ancestors = false;
    model.lists.lists[0] = {new TracedTrack(trace, "x")};
    TrackGroupNode group(nullptr, &model);
    group.buildChildren(true);
    EXPECT_FALSE(group.isChannelActive());
    EXPECT_TRUE(group.processFunction().isNone());
    EXPECT_FALSE(static_cast<TracedTrack*>((*group.childList(0))[0])->isChannelActive());
}

// Whether `order` runs `track` only after `prerequisite` in a parallel run.
bool waitsFor(const engine::RunOrder& order, const ComponentNode* track, const ComponentNode* prerequisite)
{
    std::int32_t t = -1, p = -1;
    for (std::int32_t i = 0; i < order.size(); ++i) {
        t = order[i].processable == track ? i : t;
        p = order[i].processable == prerequisite ? i : p;
    }
    if (t < 0 || p < 0)
        return false;
    const auto dependants = order.dependants().subspan(std::size_t(order[p].firstDependant),
                                                       std::size_t(order[p].dependantCount));
    return std::find(dependants.begin(), dependants.end(), t) != dependants.end();
}

// Prerequisite tracks posted while the groups run (a send made to a return track, the master
// summing a track, inside a nested group too): the batch that lists them brings the new orders of
// every group that runs the track, built from the planned lists, so the dependency holds from the
// slice the batch applies in; taking them out brings orders without it.
TEST(TrackGroupNodeTest, PrerequisiteTracksPostedLaterReachTheOrdersWithTheirBatch)
{
    Groups groups;
    ComponentNode* t1 = (*groups.top->childList(0))[0];
    ComponentNode* fx = (*groups.top->childList(1))[0];
    ComponentNode* a1 = (*groups.a->childList(0))[0];
    ComponentNode* b1 = (*groups.b->childList(0))[0];
    EngineCommandQueue queue;
    queue.postChildInserted(fx, core::line::track::relation::prerequisiteTracks, t1, 0);
    queue.postChildInserted(a1, core::line::track::relation::prerequisiteTracks, b1, 0);
    queue.commitBatch();
    EXPECT_FALSE(waitsFor(*groups.top->runOrder(), fx, t1)) << "the running order holds until the batch";
    queue.drainBatches();
    EXPECT_TRUE(waitsFor(*groups.top->runOrder(), fx, t1));
    EXPECT_TRUE(waitsFor(*groups.top->runOrder(), a1, b1));
    EXPECT_TRUE(waitsFor(*groups.a->runOrder(), a1, b1));
    EXPECT_EQ(groups.slice(), (Steps{"t1", "a1", "a2", "b1", "a master", "fx", "master"}));

    queue.postChildRemoved(fx, core::line::track::relation::prerequisiteTracks, t1, 0);
    queue.postRelationCleared(a1, core::line::track::relation::prerequisiteTracks);
    queue.commitBatch();
    queue.drainBatches();
    EXPECT_FALSE(waitsFor(*groups.top->runOrder(), fx, t1));
    EXPECT_FALSE(waitsFor(*groups.top->runOrder(), a1, b1));
    EXPECT_FALSE(waitsFor(*groups.a->runOrder(), a1, b1));
    queue.runModelActions();
}

// A resting track with a recorder in a group, as the model sees it: per slice, the actions the
// track and its recorder posted (code, whether a node came with it, a boolean's value).
struct RecordingTrackRig
{
    using Action = std::tuple<std::int32_t, std::int32_t, bool, bool>; // slice, code, node, value

    struct Log final : ModelActionTarget
    {
        void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override
        {
            bool node = false, value = false;
            if (arguments && arguments->count() > 0) {
                node = arguments->tag(0) == engine::Arguments::Tag::nodeRef && arguments->nodeRefAt(0);
                value = arguments->tag(0) == engine::Arguments::Tag::boolean && arguments->boolAt(0);
            }
            actions.emplace_back(slice, code, node, value);
        }
        bool liesWithin(const ModelActionTarget*) const override { return false; }
        std::int32_t slice = 0;
        std::vector<Action> actions;
    };

    explicit RecordingTrackRig(bool idleAllowed)
    {
        auto* slots = new MatrixTrackSlotsNode(nullptr);
        auto* slot = new MatrixSlotNode(nullptr);
        std::unique_ptr<engine::Arguments> clipArgument(engine::Arguments::withNodeRef(&clip));
        slot->applyAttribute(core::line::matrix_slot::message::clip, clipArgument.get());
        slots->planChildInserted(core::line::matrix_track_slots::relation::slots, slot, 0);
        slots->childInserted(core::line::matrix_track_slots::relation::slots, slot, 0);
        TrackRecorderNodeSetup recorderSetup;
        recorderSetup.queue = &queue;
        recorderSetup.recorder = &log;
        recorder = new TrackRecorderNode(nullptr, recorderSetup);
        recorder->buildTouchRooms(); // as a track that can be touched has them
        TrackNodeSetup setup;
        setup.queue = &queue;
        setup.actionTarget = &log;
        setup.slots = slots;
        setup.recorder = recorder;
        track = new TrackNode(nullptr, setup);
        track->setIdleAllowed(idleAllowed);
        model.lists.lists[0] = {track};
        group = std::make_unique<TrackGroupNode>(nullptr, &model);
        group->buildChildren(true);
        group->installRunOrders();
        transport.start();
    }
    ~RecordingTrackRig() { queue.drainBatches(); }

    // A slice as the document runs it: the look before, the run order, the step after; `edit`
    // changes the transport's context first.
    void slice(const std::function<void(engine::BlockContext&)>& edit = {})
    {
        engine::BlockContext context = transport.slice(256);
        if (edit)
            edit(context);
        {
            engine::testsupport::AllocationTrap trap;
            group->wakeIfDue(context);
            group->processChildren(context);
            group->postProcess(context);
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        queue.runModelActions();
        ++log.slice;
    }
    // A message to the track, through a batch as the model posts it.
    void post(std::int32_t message, engine::Arguments* arguments)
    {
        queue.postCommand(EngineCommandQueue::makeAttributeCommand(track, message, arguments));
        queue.commitBatch();
        queue.drainBatches();
    }

    EngineCommandQueue queue;
    Log log;
    engine::testsupport::TestClip clip;
    engine::testsupport::TestTransport transport{48000, 120};
    FakeTrackGroup model;
    std::unique_ptr<TrackGroupNode> group;
    TrackNode* track;
    TrackRecorderNode* recorder;
};

// The group passes a resting track whose recorder rests by after the slice. Whatever gives that
// recorder work (an arm, a launch, a parameter moved by hand, a recording started, automation
// written, a loop wrap) reaches it in the slice it would reach it with idling off: the actions of
// the track and its recorder match slice for slice, and the slices allocate nothing.
TEST(TrackGroupNodeTest, ARestingRecorderPassedByAfterTheSliceRecordsAsAnAwakeOne)
{
    namespace rec = core::line::track_recorder::action;
    using Edit = std::function<void(engine::BlockContext&)>;
    struct Case
    {
        const char* name;
        std::function<void(RecordingTrackRig&)> stir; // between two slices, the track resting
        Edit edit;                                    // the context of the slices after it
        std::int32_t expected;                        // a code among the actions after it
    };
    const Case cases[] = {
        {"armed, then recording",
         [](RecordingTrackRig& r) {
             r.post(core::messages::track::arm, engine::Arguments::withBool(true));
             r.transport.recording = true;
         },
         {},
         rec::recordingStarts},
        {"a launcher clip launched while recording",
         [](RecordingTrackRig& r) {
             r.post(core::line::track::message::launchClip, engine::Arguments::withNodeRef(&r.clip));
             r.transport.recording = true;
         },
         {},
         rec::launcherOnArrangementStarts},
        {"a parameter moved by hand",
         [](RecordingTrackRig& r) {
             AutomationRecordingPoint point;
             point.value = 0.5;
             point.mode = 1;
             point.target = &r.log;
             r.recorder->recordAutomationPoint(point); // as the atom's node does: not through the track
         },
         {},
         core::line::value_atom::action::manualOverride},
        {"the arrangement's automation written",
         {},
         [](engine::BlockContext& c) { c.writeArrangerAutomation = true; },
         rec::trackAutomationBegins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RecordingTrackRig::Action> runs[2];
        for (const bool idle : {true, false}) {
            RecordingTrackRig rig(idle);
            for (int i = 0; i < 8; ++i)
                rig.slice();
            ASSERT_EQ(rig.track->restsWithRecorder(), idle);
            if (c.stir)
                c.stir(rig);
            for (int i = 0; i < 32; ++i) // past the next sixteenth, where a launch is quantized to
                rig.slice(c.edit);
            runs[idle] = rig.log.actions;
        }
        EXPECT_EQ(runs[true], runs[false]);
        EXPECT_TRUE(std::any_of(runs[true].begin(), runs[true].end(), [&](const auto& action) {
            return std::get<0>(action) >= 8 && std::get<1>(action) == c.expected;
        }));
    }
}

TEST(TrackGroupNodeTest, OutportIsTheMastersFirstWhateverTheIndex)
{
    Groups groups;
    TracedTrack* master = static_cast<TracedTrack*>(groups.top->master());
    EXPECT_EQ(groups.top->getOutport(3), &master->output);
    EXPECT_EQ(groups.top->getOutport(0), &master->output);
    TrackGroupNode empty(nullptr, nullptr);
    EXPECT_EQ(empty.getOutport(0), nullptr);
}

TEST(TrackGroupNodeTest, DocumentNodeIsHandedDownOnce)
{
    Groups groups;
    auto* first = reinterpret_cast<KavelDocumentNode*>(0x1000);
    auto* second = reinterpret_cast<KavelDocumentNode*>(0x2000);
    groups.top->setDocumentNode(first);
    groups.top->setDocumentNode(second);
    EXPECT_EQ(groups.top->documentNode(), first);
    EXPECT_EQ(groups.b->documentNode(), first);
    EXPECT_EQ(static_cast<TracedTrack*>(groups.top->master())->documentNode(), first);

    // A track inserted later gets it too, and the group's activity.
    switchActive(*groups.a, false);
    auto* late = new TracedTrack(groups.trace, "late");
    groups.a->childInserted(0, late, 0);
    EXPECT_EQ(late->documentNode(), first);
    EXPECT_FALSE(late->isChannelActive());
}

TEST(TrackGroupNodeTest, RelationsOutsideTheListsAreFatal)
{
    Groups groups;
    TracedTrack stray(groups.trace, "stray");
    EXPECT_DEATH(groups.top->insertChild(3, &stray, 0), "Unknown track type");
    EXPECT_DEATH(groups.top->removeChild(2, groups.top->master(), 0), "verboten");
    EXPECT_DEATH(groups.top->clearChildren(2), "verboten");
}

} // namespace
} // namespace kvl::mirror::testsupport
