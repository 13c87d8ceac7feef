// A recording into a launcher slot followed by the document's post-recording action: the document's
// setting reaches the track's node through the document's root node, and the track's sequencer
// runs it once its delay has passed, in a document played slice by slice.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SyntheticDocument.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/ClipLauncherPostRecordingAction.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "kavel_core/LaunchQuantization.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/QueuedMatrixAction.h"
#include "kavel_core/RecordIntoSlotQueuedMatrixAction.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"

#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;

constexpr std::int32_t playRecorded = 1;
constexpr std::int32_t recordNextFreeSlot = 2;
constexpr std::int32_t stopAfterRecording = 3;
constexpr std::int32_t quarterQuantization = 7;

// A document of one track with three empty launcher slots, the document's launch quantisation a
// quarter note and its post-recording action `action` after `delay` beats, played from beat 0 at
// 120 bpm slice by slice on this thread, the model's changes posted to the bench's queue.
struct RecordingDocument
{
    RecordingDocument(std::int32_t action, double delay)
    {
        document = syntheticDocument({.tracks = 1});
        document->setEngineContext(&bench.context);
        document->applyLaunchQuantization(&LaunchQuantization::values[quarterQuantization]);
        document->applyClipLauncherPostRecordingAction(&ClipLauncherPostRecordingAction::values[action]);
        document->applyClipLauncherPostRecordingActionTime(delay);
        for (std::int32_t i = 0; i < 3; ++i) {
            slots.push_back(maker.make<MatrixSlot>());
            track().getMatrixSlots()->insertSlot(slots.back().get(), i);
        }
        track().applyActive(true);
        model = std::make_unique<DocumentNodeModel>(*document);
        root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), *model);
        document->adoptEngineNodeForTesting(root.get());
        root->installRunOrders();
        root->transport()->startPlayback();
        context.frames = 256;
        context.sampleRate = 48000;
        context.rateReciprocal = 1.0 / 48000;
    }

    ~RecordingDocument()
    {
        bench.queue.setApplyAtOnce();
        static_cast<void>(root.release());
        slots.clear();
        document = nullptr;
        bench.queue.commitBatch();
    }

    Track& track() const { return *static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0)); }
    kvl::mirror::TrackNode& node() const
    {
        return *static_cast<kvl::mirror::TrackNode*>(track().engineNodeIfCreated());
    }
    engine::TrackSequencerProcessor& sequencer() const { return node().trackSequencer(); }
    engine::LauncherSlot* slotNode(std::int32_t index) const
    {
        return dynamic_cast<engine::LauncherSlot*>(
            static_cast<engine::EngineNode*>(slots[std::size_t(index)]->engineNodeIfCreated()));
    }

    // The application's request to record into slot `index` at the next launch point.
    void recordInto(std::int32_t index)
    {
        auto action = RecordIntoSlotQueuedMatrixAction::newInstance();
        const auto* slot = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
            action->getDefinition()->findMemberByName(base::core::String("slot")));
        ASSERT_NE(slot, nullptr);
        slot->setTargetRaw(action.get(), slots[std::size_t(index)].get());
        track().setQueuedMatrixAction(action.get());
        bench.queue.commitBatch();
    }

    // The application's request to launch the clip of slot `index` at the next launch point.
    void launch(std::int32_t index)
    {
        auto action = LaunchClipQuantizedQueuedMatrixAction::newInstance();
        const auto* clip = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
            action->getDefinition()->findMemberByName(base::core::String("clip")));
        ASSERT_NE(clip, nullptr);
        clip->setTargetRaw(action.get(), slots[std::size_t(index)]->getClip());
        track().setQueuedMatrixAction(action.get());
        bench.queue.commitBatch();
    }

    // Runs slices (the committed batches first, as the engine does) until the transport has passed
    // `beat`.
    void playTo(double beat)
    {
        while (root->transportPosition() < beat) {
            {
                engine::testsupport::AllocationTrap trap;
                bench.queue.drainBatches();
                root->processBlock(context);
                ASSERT_EQ(trap.allocations(), 0) << trap.report();
            }
            bench.queue.runModelActions();
        }
    }

    HookBench bench;
    ObjectMaker maker;
    SmartPtr<KavelDocument> document;
    std::vector<SmartPtr<MatrixSlot>> slots;
    std::unique_ptr<DocumentNodeModel> model;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
    engine::BlockContext context;
};

// "play_recorded": the clip the application put into the recorded slot starts playing the action's
// delay after the recording started, and the recording stops as it does.
TEST(LauncherRecording, PlayRecordedLaunchesTheRecordedClipAfterTheDelay)
{
    RecordingDocument playing(playRecorded, 4);
    EXPECT_EQ(playing.node().postRecordingAction(), playRecorded);
    EXPECT_EQ(playing.node().postRecordingActionTime(), 4.0);

    playing.playTo(0.1);
    playing.recordInto(0);
    playing.playTo(1.1);
    ASSERT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::recordingMode);
    ASSERT_EQ(playing.sequencer().recordSlot(), playing.slotNode(0));
    ASSERT_TRUE(playing.sequencer().followAction().armed);
    EXPECT_EQ(playing.sequencer().followAction().action, 256);

    // As the application does with what was recorded: the slot holds its clip.
    SmartPtr<InstrumentNoteClipEvent> recorded = playing.maker.make<InstrumentNoteClipEvent>();
    playing.slots[0]->setClip(recorded.get());
    playing.bench.queue.commitBatch();
    playing.playTo(4.9);
    EXPECT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::recordingMode)
        << "the delay has not passed";
    playing.playTo(5.1);
    EXPECT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::clipMode);
    EXPECT_EQ(playing.sequencer().clip(),
              dynamic_cast<engine::SequencedClip*>(
                  static_cast<engine::EngineNode*>(recorded->engineNodeIfCreated())));
    EXPECT_EQ(playing.sequencer().recordSlot(), nullptr);
}

// "record_next_free_slot": after the delay the recording moves on to the next slot.
TEST(LauncherRecording, RecordNextFreeSlotMovesTheRecordingOn)
{
    RecordingDocument playing(recordNextFreeSlot, 2);
    playing.playTo(0.1);
    playing.recordInto(0);
    playing.playTo(1.1);
    ASSERT_EQ(playing.sequencer().recordSlot(), playing.slotNode(0));
    playing.playTo(3.1);
    EXPECT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::recordingMode);
    EXPECT_EQ(playing.sequencer().recordSlot(), playing.slotNode(1));
}

// Either value changed while the song plays reaches the track's node; the next recording follows
// the new action after the new delay.
TEST(LauncherRecording, TheDocumentsValuesChangedWhilePlayingReachTheTrack)
{
    RecordingDocument playing(recordNextFreeSlot, 4);
    playing.playTo(0.5);
    playing.document->applyClipLauncherPostRecordingAction(
        &ClipLauncherPostRecordingAction::values[stopAfterRecording]);
    playing.document->applyClipLauncherPostRecordingActionTime(1);
    playing.bench.queue.commitBatch();
    playing.playTo(0.6);
    EXPECT_EQ(playing.node().postRecordingAction(), stopAfterRecording);
    EXPECT_EQ(playing.node().postRecordingActionTime(), 1.0);

    playing.recordInto(0);
    playing.playTo(1.1);
    ASSERT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::recordingMode);
    playing.playTo(2.1);
    EXPECT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::stoppedMode)
        << "\"stop\" a beat after the recording started";
    EXPECT_EQ(playing.sequencer().recordSlot(), nullptr);
}

// A launcher clip or slot deleted while the track's sequencer holds it (the clip it plays, a pending
// launch of it, the slot it records into or will): the sequencer lets go of it in the batch that
// deletes it, before its node is freed, and the track stops what it played from it; the slices
// after read none of it.
TEST(LauncherRecording, ADeletedClipOrSlotLeavesTheSequencer)
{
    enum class Held { playing, pendingLaunch, recording, pendingRecording };
    enum class Deleted { clip, slot };
    struct Case
    {
        const char* name;
        Held held;
        Deleted deleted;
    };
    const Case cases[] = {
        {"playing clip deleted from its slot", Held::playing, Deleted::clip},
        {"playing clip deleted with its slot", Held::playing, Deleted::slot},
        {"clip of a pending launch deleted", Held::pendingLaunch, Deleted::clip},
        {"slot recorded into deleted", Held::recording, Deleted::slot},
        {"slot of a pending recording deleted", Held::pendingRecording, Deleted::slot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDocument playing(stopAfterRecording, 16);
        playing.slots[0]->setClip(playing.maker.make<InstrumentNoteClipEvent>().get());
        playing.bench.queue.commitBatch();
        playing.playTo(0.1);
        if (c.held == Held::playing || c.held == Held::pendingLaunch)
            playing.launch(0);
        else
            playing.recordInto(0);
        if (c.held == Held::playing || c.held == Held::recording)
            playing.playTo(1.1);
        else
            playing.playTo(0.2);
        switch (c.held) {
        case Held::playing:
            ASSERT_EQ(playing.sequencer().mode(), engine::TrackSequencerProcessor::clipMode);
            ASSERT_NE(playing.sequencer().clip(), nullptr);
            break;
        case Held::recording:
            ASSERT_EQ(playing.sequencer().recordSlot(), playing.slotNode(0));
            break;
        default:
            ASSERT_NE(playing.sequencer().pendingAction(), nullptr);
        }

        // A pending request leaves the track playing what it played (its arrangement).
        const bool pending = c.held == Held::pendingLaunch || c.held == Held::pendingRecording;
        const auto expectedMode =
            pending ? playing.sequencer().mode() : engine::TrackSequencerProcessor::stoppedMode;
        if (c.deleted == Deleted::clip) {
            playing.slots[0]->setClip(nullptr);
        } else {
            playing.track().getMatrixSlots()->removeSlot(playing.slots[0].get(), 0, true);
            playing.slots.erase(playing.slots.begin());
        }
        playing.bench.queue.commitBatch();
        playing.playTo(3.1);
        EXPECT_EQ(playing.sequencer().clip(), nullptr);
        EXPECT_EQ(playing.sequencer().recordSlot(), nullptr);
        EXPECT_EQ(playing.sequencer().pendingAction(), nullptr);
        EXPECT_EQ(playing.sequencer().mode(), expectedMode);
    }
}

} // namespace
} // namespace model::test
