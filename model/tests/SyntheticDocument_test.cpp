// A document of tracks, clips and notes built with the generated classes, written in the compact
// binary encoding and read back: the same graph, down to the bytes of a second writing.

#include "EngineTestModel.h"
#include "SyntheticDocument.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/ArrangementCueMarkerTimeline.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/LoopRegion.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NoteEventTimeline.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/Transport.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;
using Bytes = std::vector<std::uint8_t>;

Bytes writeCompact(KavelDocument* document)
{
    Bytes bytes;
    olvest::core::writeObjectToData(document, bytes,
                                    olvest::core::CompactBinarySerializationFormat::instance(),
                                    olvest::core::allPropertiesWriteOptions());
    return bytes;
}

SmartPtr<KavelDocument> readCompact(const Bytes& bytes)
{
    SmartPtr<olvest::core::ModelObject> read = olvest::core::readObjectFromData(
        *KavelCoreModule::get()->kavelDocumentClass, bytes,
        SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
    return SmartPtr<KavelDocument>(static_cast<KavelDocument*>(read.get()));
}

InstrumentNoteEvent* noteAt(const KavelDocument& document, std::int32_t track, std::int32_t clip,
                            std::int32_t note)
{
    auto* t = static_cast<Track*>(document.getTrackGroup()->ownedMainTrackAt(track));
    auto* c = static_cast<InstrumentNoteClipEvent*>(t->getTimeline()->getClipTimeline()->eventAt(clip));
    auto* content = static_cast<InstrumentNoteClipContentTimeline*>(c->getContentTimeline());
    return static_cast<InstrumentNoteEvent*>(content->getNoteTimeline()->eventAt(note));
}

TEST(SyntheticDocument, readsBackIntoTheSameGraph)
{
    const DocumentSize size{.tracks = 3, .clips = 7, .notes = 100};
    SmartPtr<KavelDocument> document = syntheticDocument(size);
    const DocumentSize built = countDocument(*document);
    EXPECT_EQ(built.tracks, 3);
    EXPECT_EQ(built.clips, 7);
    EXPECT_EQ(built.notes, 100);

    const Bytes bytes = writeCompact(document.get());
    SmartPtr<KavelDocument> back = readCompact(bytes);
    ASSERT_TRUE(back);
    const DocumentSize read = countDocument(*back);
    EXPECT_EQ(read.tracks, built.tracks);
    EXPECT_EQ(read.clips, built.clips);
    EXPECT_EQ(read.notes, built.notes);
    EXPECT_EQ(writeCompact(back.get()), bytes);

    // The sixth clip is the second of the third track (clips go to the tracks in turn).
    InstrumentNoteEvent* note = noteAt(*back, 2, 1, 3);
    InstrumentNoteEvent* original = noteAt(*document, 2, 1, 3);
    EXPECT_EQ(note->getPitch(), original->getPitch());
    EXPECT_EQ(note->getTime(), 0.75);
    EXPECT_EQ(note->getNoteOnVelocity(), original->getNoteOnVelocity());

    // The weak and shared references point into the graph read, not at copies.
    TrackGroup* group = back->getTrackGroup();
    for (std::int32_t t = 0; t < read.tracks; ++t) {
        auto* track = static_cast<Track*>(group->ownedMainTrackAt(t));
        EXPECT_EQ(group->trackAt(t), track);
        EXPECT_EQ(track->getTimeline()->getTrack(), track);
    }
}

// The document root's graph of a document read in the compact encoding: 64 tracks dealt to 8 groups
// nested one in the next, two users with two preview players each. Its slices allocate nothing.
TEST(SyntheticDocument, rootOfAReadDocumentRunsSlicesWithoutAllocating)
{
    const DocumentSize size{.tracks = 64, .groups = 8, .users = 2, .playersPerUser = 2};
    SmartPtr<KavelDocument> document = readCompact(writeCompact(syntheticDocument(size).get()));
    ASSERT_TRUE(document);
    DocumentNodeModel model(*document);
    auto root = std::make_unique<KavelDocumentNode>(document.get(), model);
    root->installRunOrders();

    // Every track, each group's master, the main master and the four players run; the main group
    // and the eight nested ones, the two users' settings are gates.
    std::int32_t runs = 0;
    std::int32_t gates = 0;
    for (std::int32_t i = 0; i < root->runOrder()->size(); ++i)
        ((*root->runOrder())[i].gate ? gates : runs) += 1;
    EXPECT_EQ(runs, 64 + 8 + 1 + 4);
    EXPECT_EQ(gates, 1 + 8 + 2);

    engine::BlockContext context;
    context.frames = 32;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    engine::testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 1000; ++slice) {
        context.meterUpdate = slice % 20 == 0;
        root->processBlock(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

// Plays the transport of the document's root from beat 0 for `slices` slices of 32 frames at
// 48 kHz and answers its position then.
double playedPosition(KavelDocument& document, int slices)
{
    DocumentNodeModel model(document);
    auto root = std::make_unique<KavelDocumentNode>(&document, model);
    root->installRunOrders();
    EXPECT_TRUE(root->transport());
    if (!root->transport())
        return -1;
    // The fallback tempo never counts once the tempo atom's node runs in the transport.
    root->transport()->setTempo(60);
    root->transport()->startPlayback();
    engine::BlockContext context;
    context.frames = 32;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    for (int slice = 0; slice < slices; ++slice)
        root->processBlock(context);
    return root->transportPosition();
}

// The document root's transport plays at the document's tempo atom, from the first slice on: 90 bpm
// at 48 kHz moves 1.5 beats a second.
TEST(SyntheticDocument, rootsTransportPlaysAtTheTempoAtomsValue)
{
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1, .users = 1});
    Transport* transport = document->getTransport();
    ASSERT_TRUE(transport && transport->getTempo());
    transport->getTempo()->applyValue(90);
    EXPECT_NEAR(playedPosition(*document, 1500), 1500 * 32 / 48000.0 * 90 / 60, 1e-9);
}

// The arrangement's clip plays through the track's sequencers into its note lane chain: the clip at
// beat 0 has eight notes a quarter beat apart from key 36; two beats at 120 bpm play them all, in
// order, without allocating.
TEST(SyntheticDocument, anArrangementClipsNotesReachTheTracksLaneChain)
{
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1, .clips = 1, .notes = 8});
    auto* track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    track->applyActive(true);
    track->applyIsArrangementActive(true);
    DocumentNodeModel model(*document);
    auto root = std::make_unique<KavelDocumentNode>(document.get(), model);
    root->installRunOrders();
    ASSERT_TRUE(root->transport());
    auto* node = dynamic_cast<TrackNode*>(track->engineNodeIfCreated());
    ASSERT_TRUE(node);
    root->transport()->startPlayback();

    engine::BlockContext context;
    context.frames = 32;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    std::vector<std::int32_t> keys;
    keys.reserve(64);
    engine::testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 1500; ++slice) {
        root->processBlock(context);
        for (const engine::NoteEvent& e : node->laneChain().instrumentEvents())
            if (e.kind == 0)
                keys.push_back(e.key);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_EQ(keys, (std::vector<std::int32_t>{36, 37, 38, 39, 40, 41, 42, 43}));
}

// The first track's instrument, built from atoms as the application saves it, plays the clip's notes:
// the track's output holds each note at its frame and pitch (numpy), without allocating.
TEST(SyntheticDocument, theFirstTracksInstrumentPlaysTheClip)
{
    constexpr std::int32_t notes = 8;
    SmartPtr<KavelDocument> document =
        syntheticDocument({.tracks = 1, .clips = 1, .notes = notes, .instrument = true});
    auto* track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    track->applyActive(true);
    track->applyIsArrangementActive(true);
    DocumentNodeModel model(*document);
    auto root = std::make_unique<KavelDocumentNode>(document.get(), model);
    root->installRunOrders();
    ASSERT_TRUE(root->transport());
    auto* node = dynamic_cast<TrackNode*>(track->engineNodeIfCreated());
    ASSERT_TRUE(node);
    engine::Outport* output = node->getOutport(0);
    ASSERT_TRUE(output);
    root->transport()->startPlayback();

    engine::BlockContext context;
    context.frames = 32;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    constexpr std::int32_t slices = 2 * 48000 / 32; // four beats
    std::vector<float> left;
    left.reserve(std::size_t(slices) * 32);
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t slice = 0; slice < slices; ++slice) {
        root->processBlock(context);
        const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(output);
        for (std::int32_t f = 0; f < 32; ++f)
            left.push_back(buffer->data()[buffer->stride * f]);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    std::string findings;
    EXPECT_TRUE(checkInstrumentRender(left, 48000, notes, findings)) << findings;
}

// Sets the strong one-to-one `name` of `owner`, as the reader does.
void own(olvest::core::ModelObject* owner, const char* name, olvest::core::ModelObject* target)
{
    static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)))
        ->storeTarget(owner, target);
}

// The loop region of the transport's current arrangement wraps the root's transport while it is
// enabled: 10 beats played from 0 at 120 bpm over a loop from 4 to 8 end at 6.
TEST(SyntheticDocument, rootsTransportWrapsAtTheArrangementsLoopRegion)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1, .users = 1});
        Transport* transport = document->getTransport();
        ASSERT_TRUE(transport && transport->getTempo());
        transport->getTempo()->applyValue(120);
        SmartPtr<ArrangementTimeline> arrangement = ArrangementTimeline::newInstance();
        SmartPtr<ArrangementCueMarkerTimeline> markers = ArrangementCueMarkerTimeline::newInstance();
        SmartPtr<LoopRegion> loop = LoopRegion::newInstance();
        loop->applyTime(4);
        loop->applyDuration(4);
        own(markers.get(), "loop_region", loop.get());
        own(arrangement.get(), "cue_marker_timeline", markers.get());
        markers->applyIsLoopEnabled(enabled);
        transport->setCurrentTimeline(arrangement.get());

        EXPECT_NEAR(playedPosition(*document, 7500), enabled ? 6.0 : 10.0, 1e-9);
        transport->setCurrentTimeline(nullptr);
    }
}

} // namespace
} // namespace model::test
