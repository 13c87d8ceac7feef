// The transport's hooks, actions and start handshake with the audio device, the metronome's hooks,
// the preview transport's mark on its own transport, and the clip-launcher slots and columns.

#include "HookBench.h"
#include "RecordedOperations.h"

#include "kavel_core/AutomationWriteMode.h"
#include "kavel_core/FilePreviewPlayer.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/Metronome.h"
#include "kavel_core/PreviewTransport.h"
#include "kavel_core/Transport.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/devices/DummyAudioIoDevice.h"
#include "engine/mirror/EngineCommand.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/MatrixTrackSlotsLine.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace model::test::transport_and_slots {
namespace {

using base::core::SmartPtr;
using kvl::core::Transport;
using kvl::mirror::EngineCommand;
using Rows = std::vector<Row>;

// Builds the row the bench should report when a slot enters a column. Owner and child go in as
// addresses of the model objects, so a comparison succeeds only for the same two objects, not for
// equal ones.
Row inserted(const kvl::core::EngineObject& owner, const void* child, std::int64_t index)
{
    return {&owner,
            EngineCommand::Type::childInserted,
            kvl::core::line::matrix_track_slots::relation::slots,
            index,
            {child}};
}

// The counterpart for a removal. The index is the place the slot held just before it left, so a
// slot taken out of position 1 is expected with index 1.
Row removed(const kvl::core::EngineObject& owner, const void* child, std::int64_t index)
{
    return {&owner,
            EngineCommand::Type::childRemoved,
            kvl::core::line::matrix_track_slots::relation::slots,
            index,
            {child}};
}

// The hooks post in every case, also when the value is the one held; "is_playing" reaches only a
// preview transport's own transport.
TEST(TransportHooks, EachHookPostsAlsoTheHeldValue)
{
    HookBench bench;
    auto transport = bench.make<Transport>();
    auto own = bench.make<Transport>();
    auto preview = bench.make<kvl::core::PreviewTransport>();
    // This link is the only thing that sets the two transports apart: it turns `own` into a
    // preview transport's own, which the two assertions below confirm before any case relies on
    // it.
    preview->setTransport(own.get());
    bench.giveNode(*transport);
    bench.giveNode(*own);
    ASSERT_FALSE(transport->isPreviewTransportsOwn());
    ASSERT_TRUE(own->isPreviewTransportsOwn());

    // Shorthand for the table. The second argument is the message id the row must carry and the
    // braces hold its value, so `message(*own, 8, {true})` is message 8 with true.
    const auto message = &HookBench::message;
    // The hook takes a pointer to the mode object, but the row expected below carries the integer
    // 2, the mode's position in `values`. A mode that changed its position would change what the
    // node receives.
    auto* write = &kvl::core::AutomationWriteMode::values[2];
    // Each case is a name, a call and the rows expected from it; an empty list means the call must
    // post nothing. The calls capture by reference and run later, so the transports have to stay
    // alive until the table has been worked through.
    const HookCase cases[] = {
        {"playback_start_time 4.5",
         [&] { transport->applyPlaybackStartTime(4.5); },
         {message(*transport, 0, {4.5})}},
        {"playback_start_time_in_seconds 2",
         [&] { transport->applyPlaybackStartTimeInSeconds(2.0); },
         {message(*transport, 1, {2.0})}},
        {"loop_start_time_in_seconds 1.25",
         [&] { transport->applyLoopStartTimeInSeconds(1.25); },
         {message(*transport, 2, {1.25})}},
        {"is_playing of the document's transport", [&] { transport->applyIsPlaying(true); }, {}},
        {"is_playing of a preview transport's own",
         [&] { own->applyIsPlaying(true); },
         {message(*own, 8, {true})}},
        {"record", [&] { transport->applyRecord(true); }, {message(*transport, 11, {true})}},
        {"overdub_when_recording false (its default is true)",
         [&] { transport->applyOverdubWhenRecording(false); },
         {message(*transport, 12, {false})}},
        {"overdub_playing_launcher_clips",
         [&] { transport->applyOverdubPlayingLauncherClips(true); },
         {message(*transport, 13, {true})}},
        {"punch_in", [&] { transport->applyPunchIn(true); }, {message(*transport, 14, {true})}},
        {"punch_out", [&] { transport->applyPunchOut(true); }, {message(*transport, 15, {true})}},
        {"automation_write_mode write",
         [&] { transport->applyAutomationWriteMode(write); },
         {message(*transport, 20, {std::int64_t(2)})}},
        {"pre_roll_on_transport_start -2",
         [&] { transport->applyPreRollOnTransportStart(-2); },
         {message(*transport, 21, {-2})}},
        {"write_arranger_automation",
         [&] { transport->applyWriteArrangerAutomation(true); },
         {message(*transport, 22, {true})}},
        {"write_clip_launcher_automation",
         [&] { transport->applyWriteClipLauncherAutomation(true); },
         {message(*transport, 23, {true})}},
        {"queued_arranger_launch_position 8",
         [&] { transport->applyQueuedArrangerLaunchPosition(8.0); },
         {message(*transport, 24, {8.0})}},
    };
    // The second application of a case passes a value the model already holds. A hook that
    // returned early on an unchanged value would post its row the first time and fail the second.
    expectEachAppliedTwice(bench, cases);
    EXPECT_TRUE(transport->getIsPlaying()) << "stored though not posted";
    // The model keeps the mode object itself, although the node was sent only its number.
    EXPECT_EQ(transport->getAutomationWriteMode(), write);
    EXPECT_EQ(transport->getPreRollOnTransportStart(), -2);
    EXPECT_FALSE(transport->getOverdubWhenRecording());
}

// A start time that is not a number, infinite or beyond 1e9 beats (seconds) never reaches the
// transport's tick and sample arithmetic: the hook refuses it, posts nothing and keeps the old value.
TEST(TransportHooks, StartTimesTheTransportCannotHoldAreRefused)
{
    // Both attributes first get a valid value, and different ones, 4.5 and 2.0, so that a refused
    // call that wrote to either of them would show.
    HookBench bench;
    auto transport = bench.make<Transport>();
    bench.giveNode(*transport);
    transport->applyPlaybackStartTime(4.5);
    transport->applyPlaybackStartTimeInSeconds(2.0);
    // Takes the two valid rows out of the way; otherwise the first check for an empty commit in
    // the loop would find them.
    bench.commit();
    // NaN needs its own entry because every ordered comparison with it is false, so a check
    // written only as "greater than the limit" would let it through. The last value is
    // 1,000,000,100, just 100 above the limit, and pins the bound closely.
    const double refused[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e300,
                              -1e300,
                              1.0000001e9};
    for (const double value : refused) {
        SCOPED_TRACE(value);
        EXPECT_THROW(transport->applyPlaybackStartTime(value), olvest::core::IllegalArgumentException);
        EXPECT_THROW(transport->applyPlaybackStartTimeInSeconds(value),
                     olvest::core::IllegalArgumentException);
        // One commit covers both refused calls. Together with the getters below it shows that the
        // exception comes before the value is posted and before it is stored.
        EXPECT_TRUE(bench.commit().empty());
        EXPECT_EQ(transport->getPlaybackStartTime(), 4.5);
        EXPECT_EQ(transport->getPlaybackStartTimeInSeconds(), 2.0);
    }
    // The range includes its lower end: -1e9 is accepted and posted. It also shows that the hook
    // still works after a run of refusals.
    transport->applyPlaybackStartTime(-1e9);
    EXPECT_EQ(bench.commit(), (std::vector<Row>{HookBench::message(*transport, 0, {-1e9})}))
        << "the bound itself";
}

// The player's own attributes stay in the model; only whether its transport follows the
// document's reaches a node, every time.
TEST(FilePreviewPlayerHooks, OnlyUseDocumentTransportReachesANode)
{
    HookBench bench;
    auto player = bench.make<kvl::core::FilePreviewPlayer>();
    auto preview = bench.make<kvl::core::PreviewTransport>();
    // The player gets a node too, so the empty rows expected for its two attributes come from the
    // hooks and not from the lack of a receiver.
    bench.giveNode(*player);
    bench.giveNode(*preview);
    const HookCase cases[] = {
        {"is_playing", [&] { player->applyIsPlaying(true); }, {}},
        {"file_location_to_preview",
         [&] { player->applyFileLocationToPreview(base::core::String("/tmp/a.wav")); },
         {}},
        {"use_document_transport",
         [&] { preview->applyUseDocumentTransport(true); },
         {HookBench::message(*preview, 0, {true})}},
    };
    expectEachAppliedTwice(bench, cases);
    EXPECT_TRUE(player->getIsPlaying());
    EXPECT_EQ(player->getFileLocationToPreview(), base::core::String("/tmp/a.wav"));
}

// The metronome's hooks use ids 0 to 3, counted separately from the transport's: id 0 is a start
// time there and the on switch here. The values keep their kind on the way, -30.0 as a
// floating-point number and 256 as an integer.
TEST(MetronomeHooks, EachHookPostsAlsoTheHeldValue)
{
    HookBench bench;
    auto metronome = bench.make<kvl::core::Metronome>();
    bench.giveNode(*metronome);
    const auto message = &HookBench::message;
    const HookCase cases[] = {
        {"metronome_enabled",
         [&] { metronome->applyMetronomeEnabled(true); },
         {message(*metronome, 0, {true})}},
        {"level -30 dB", [&] { metronome->applyLevel(-30.0); }, {message(*metronome, 1, {-30.0})}},
        {"play_ticks", [&] { metronome->applyPlayTicks(true); }, {message(*metronome, 2, {true})}},
        {"time_alignment_delay 256",
         [&] { metronome->applyTimeAlignmentDelay(256); },
         {message(*metronome, 3, {256})}},
    };
    expectEachAppliedTwice(bench, cases);
    EXPECT_EQ(metronome->getLevel(), -30.0);
}

// What each action from the audio side does: the four reports go to the application, 9 and 10
// switch record and write_arranger_automation as the engine did; anything else changes nothing.
TEST(TransportActions, ReportsSwitchesAndUnknownCodes)
{
    // One action and its expected outcome. `arguments` is a function rather than an object, so
    // each case builds its own arguments when it runs; the lambdas below convert to it because
    // they capture nothing.
    struct Case
    {
        const char* name;
        std::int32_t code;
        engine::Arguments* (*arguments)();
        std::vector<std::string> sent;
        // Both flags are stated for every case, so an action 9 that also switched the automation
        // flag, or the reverse, would fail.
        bool record;
        bool writeArrangerAutomation;
    };
    const auto none = []() -> engine::Arguments* { return nullptr; };
    const auto yes = []() { return engine::Arguments::withBool(true); };
    // An argument of the wrong type for a switch. Action 10 with the integer 1 must leave the flag
    // false: the number is not taken as true.
    const auto number = []() { return engine::Arguments::withInt32(1); };
    const Case cases[] = {
        {"4 starting", 4, none, {"transport_starting()"}, false, false},
        {"5 started", 5, none, {"transport_started()"}, false, false},
        {"6 stopped", 6, none, {"transport_stopped()"}, false, false},
        {"25 jumped", 25, none, {"engine_jumped_to_queued_position()"}, false, false},
        {"9 record on", 9, yes, {}, true, false},
        {"10 arranger automation on", 10, yes, {}, false, true},
        {"9 without its value", 9, none, {}, false, false},
        {"10 with a number", 10, number, {}, false, false},
        {"7 is no action", 7, yes, {}, false, false},
        {"unknown 99", 99, none, {}, false, false},
        {"negative", -1, none, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench and transport per case, so that a flag switched on by one case cannot make a
        // later one pass or fail.
        HookBench bench;
        auto transport = bench.make<Transport>();
        RecordedOperations sent;
        // The test owns the arguments and frees them at the end of the round; the handler only
        // borrows them. For `none` the pointer is null, and the handler has to cope with that for
        // every code it is given.
        std::unique_ptr<engine::Arguments> arguments(c.arguments());
        transport->handleEngineAction(c.code, arguments.get());
        EXPECT_EQ(sent.sent(), c.sent);
        EXPECT_EQ(transport->getRecord(), c.record);
        EXPECT_EQ(transport->getWriteArrangerAutomation(), c.writeArrangerAutomation);
    }
}

// An engine whose device the test sets; nothing drives it.
class TestEngine final : public engine::Engine
{
public:
    // The slice is as long as the block asked for, the position stays at 0 and overloads are
    // dropped. That is enough here, because the tests need the engine only as the holder of a
    // device.
    std::int32_t sliceSize(std::int32_t frames) override { return frames; }
    double transportPosition() override { return 0; }
    void reportOverload() override {}
};

// Stands in for the transport's node: hands messages 7 and 3 to the device on the "audio thread"
// (the bench's drain) and reports what the device did as actions for the model thread.
class StandInTransportNode final : public kvl::mirror::EngineObjectNode, public engine::TransportPlayback
{
public:
    // The device and the queue are kept as plain references, so both must outlive the node. The
    // transport is also passed to the base class as the node's model object.
    StandInTransportNode(Transport& transport, engine::IoDevice& device,
                         kvl::mirror::EngineCommandQueue& queue)
        : EngineObjectNode(&transport), transport_(transport), device_(device), queue_(queue)
    {
    }
    // The device receives this node as a `TransportPlayback` and answers by calling one of the
    // four methods below, so whether a report is sent is the device's choice. Other message ids
    // are ignored.
    void applyAttribute(std::int32_t messageId, engine::Arguments*) override
    {
        if (messageId == kvl::core::line::transport::message::readyToStart)
            device_.startTransport(*this);
        else if (messageId == kvl::core::line::transport::message::stopRequest)
            device_.stopTransport(*this);
    }
    // The two plain methods change only the flag. The reporting ones build on them and add the
    // action for the model, so the flag is already right when the action is queued.
    void startPlayback() noexcept override { playing = true; }
    void stopPlayback() noexcept override { playing = false; }
    void startPlaybackAndReport() noexcept override
    {
        startPlayback();
        // Posting only queues the action; the transport sees it when the test calls
        // `runModelActions`. The null is the argument, since this report carries no value.
        queue_.postModelAction(&transport_, kvl::core::line::transport::action::started, nullptr);
    }
    void stopPlaybackAndReport() noexcept override
    {
        stopPlayback();
        queue_.postModelAction(&transport_, kvl::core::line::transport::action::stopped, nullptr);
    }

    // What the test looks at after a commit to see that the message went through the device and
    // came back to the node.
    bool playing = false;

private:
    Transport& transport_;
    engine::IoDevice& device_;
    kvl::mirror::EngineCommandQueue& queue_;
};

// The handshake on the dummy device: a start request is answered at once, ready starts the node
// and answers started, stop stops it and answers stopped; over and over, each answer once.
TEST(TransportHandshake, OnTheDummyDeviceEveryRequestIsAnswered)
{
    // Declared before the bench, so it is destroyed after it: the bench's context keeps a pointer
    // to this engine, and the node refers to its device.
    TestEngine engine;
    engine.setDevice(std::make_unique<engine::DummyAudioIoDevice>(engine));
    HookBench bench;
    bench.context.attach(&bench.queue, &engine);
    RecordedOperations sent;
    auto transport = bench.make<Transport>();

    // Without a node, ready and stop have nowhere to go; the start request needs only the device.
    transport->transportReadyToStart();
    transport->requestTransportStop();
    EXPECT_TRUE(bench.commit().empty());
    // The answer is expected with no commit and no run of model actions in between, so a start
    // request is answered within the call itself.
    transport->requestTransportStart();
    EXPECT_EQ(sent.sent(), std::vector<std::string>{"transport_starting()"});

    auto* node = new StandInTransportNode(*transport, *engine.device(), bench.queue);
    // The transport takes the node over, and the test never deletes it. The raw pointer stays only
    // for reading `playing` and must not be used once the transport is gone.
    transport->adoptEngineNodeForTesting(node);
    // The list starts with the answer already received and grows by three entries a round, to 10
    // after the last. Comparing the whole list each time catches a missing, doubled or misplaced
    // answer.
    std::vector<std::string> expected = sent.sent();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        transport->requestTransportStart();
        expected.push_back("transport_starting()");
        EXPECT_EQ(sent.sent(), expected);

        transport->transportReadyToStart();
        // The commit has to come before `runModelActions`: it delivers the message to the node,
        // and only then does the device's callback queue the action that the model is to run.
        bench.commit();
        EXPECT_TRUE(node->playing);
        bench.queue.runModelActions();
        expected.push_back("transport_started()");
        EXPECT_EQ(sent.sent(), expected);

        // Stopping takes the same two steps as ready: the commit clears the flag on the node, and
        // the model actions then bring the report. The next round starts from the state this one
        // began with.
        transport->requestTransportStop();
        bench.commit();
        EXPECT_FALSE(node->playing);
        bench.queue.runModelActions();
        expected.push_back("transport_stopped()");
        EXPECT_EQ(sent.sent(), expected);
    }
    // The transport is let go while the engine, its device and the queue still exist. The commit
    // and the model actions then work off what its release left in the queue, before any of them
    // is destroyed.
    transport.reset();
    bench.commit();
    bench.queue.runModelActions();
}

// Without an engine or without a device a start request goes nowhere and changes nothing.
TEST(TransportHandshake, AStartRequestWithoutADeviceSendsNothing)
{
    TestEngine engine;
    HookBench bench;
    RecordedOperations sent;
    auto transport = bench.make<Transport>();
    transport->requestTransportStart();
    // The first request had no engine to ask. From here there is one, but `setDevice` was never
    // called on it, so the second request covers the missing device.
    bench.context.attach(&bench.queue, &engine);
    transport->requestTransportStart();
    EXPECT_TRUE(sent.sent().empty());
}

TEST(MatrixSlot, PostsItsClipsNodeEveryTimeAndNullForNone)
{
    HookBench bench;
    auto slot = bench.make<kvl::core::MatrixSlot>();
    auto other = bench.make<kvl::core::MatrixSlot>();
    // Made with a node class, so that the slot can have the clip's node created on demand;
    // `nodesMade` counts it. The two slots get their nodes through `giveNode`, which does not add
    // to that count.
    auto clip = bench.makeWithNodeClass<kvl::core::InstrumentNoteClipEvent>();
    bench.giveNode(*slot);
    bench.giveNode(*other);

    // The clip's node is made on the way, once.
    slot->setClip(clip.get());
    // This getter does not create a node, so a result other than null proves that `setClip` did.
    // The assertion must hold before going on, because a null here would make the rows for a clip
    // and for no clip look the same.
    const void* clipNode = clip->engineNodeIfCreated();
    ASSERT_NE(clipNode, nullptr);
    EXPECT_EQ(bench.commit(), Rows{HookBench::message(*slot, 0, {clipNode})});

    // The cast gives the null the same pointer type as `clipNode`, so the expected row holds an
    // empty node reference and not some other kind of value.
    const HookCase cases[] = {
        {"its own clip again",
         [&] { slot->setClip(clip.get()); },
         {HookBench::message(*slot, 0, {clipNode})}},
        {"no clip",
         [&] { slot->setClip(nullptr); },
         {HookBench::message(*slot, 0, {static_cast<const void*>(nullptr)})}},
    };
    expectEachAppliedTwice(bench, cases);
    EXPECT_EQ(bench.nodesMade, 1);

    // A move as the application makes it: A releases the clip (posted as none), B takes it; the
    // clip is the same object.
    slot->setClip(clip.get());
    // The last case left the slot empty, so the clip was put back first. Its row is dropped here,
    // which leaves only the two rows of the move for the comparison below.
    bench.commit();
    kvl::core::InstrumentNoteClipEvent* before = clip.get();
    // The release belongs to the relationship's definition, which is reached through the slot's
    // class. Both casts are unchecked and rely on the slot being a `MatrixSlot` and on its clip
    // relationship being a movable one.
    auto* definition = static_cast<kvl::core::MatrixSlotClass*>(slot->getDefinition())->clip.get();
    static_cast<olvest::core::MovableOneToOneRelationshipDefinition*>(definition)
        ->releaseTargetForMove(slot.get());
    other->setClip(clip.get());
    EXPECT_EQ(slot->getClip(), nullptr);
    EXPECT_EQ(other->getClip(), before);
    EXPECT_EQ(clip->getParent(), other.get());
    // A single commit covers both steps, so their order is checked as well: the old slot is
    // emptied first, and the clip's node is never in two slots at once on the node side.
    EXPECT_EQ(bench.commit(), (Rows{HookBench::message(*slot, 0, {static_cast<const void*>(nullptr)}),
                                    HookBench::message(*other, 0, {clipNode})}));
    // The count is still 1: the clip took its node along, and the new slot did not have a second
    // one made.
    EXPECT_EQ(bench.nodesMade, 1);
}

// The column's node follows its slot list: inserts at any index (0 of a full column included),
// removals with the slot's current index, a clear also of an empty list.
TEST(MatrixTrackSlots, KeepsItsNodesSlotsInStep)
{
    HookBench bench;
    auto column = bench.make<kvl::core::MatrixTrackSlots>();
    bench.giveNode(*column);
    // Slots with a node class, so that inserting them can create their nodes. The column's own
    // node came from `giveNode` and is not part of the count of 3 checked below.
    auto a = bench.makeWithNodeClass<kvl::core::MatrixSlot>();
    auto b = bench.makeWithNodeClass<kvl::core::MatrixSlot>();
    auto c = bench.makeWithNodeClass<kvl::core::MatrixSlot>();

    column->insertSlot(a.get(), 0);
    column->insertSlot(b.get(), 1);
    EXPECT_EQ(bench.commit(), (Rows{inserted(*column, a.get(), 0), inserted(*column, b.get(), 1)}));
    // Inserting at 0 puts the new slot in front: a, b becomes c, a, b. Only the new slot is
    // posted; the node gets no rows for those that moved.
    column->insertSlot(c.get(), 0);
    EXPECT_EQ(bench.commit(), Rows{inserted(*column, c.get(), 0)});
    EXPECT_EQ(column->slotAt(1), a.get()) << "the others shift";
    EXPECT_EQ(bench.nodesMade, 3);

    // Slot a went in at 0 but stands at 1 since c was put before it, and 1 is the index the node
    // must be told. What remains is c, b.
    column->removeSlot(a.get(), 1);
    Rows rows = bench.commit();
    EXPECT_EQ(rows, Rows{removed(*column, a.get(), 1)});
    // Two slots are left, yet the clear posts one row for the whole list and not one removal for
    // each slot.
    column->clearSlots();
    rows = bench.commit();
    // Stops the test if the count is wrong, since the next line reads the first row and would go
    // past the end of an empty list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].command, EngineCommand::Type::relationCleared);
    EXPECT_EQ(column->slotsCount(), 0);
    column->clearSlots();
    EXPECT_EQ(bench.commit().size(), 1u) << "an empty list is cleared too";
}

} // namespace
} // namespace model::test::transport_and_slots
