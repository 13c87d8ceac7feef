// A document of tracks, clips and notes built with the generated classes, written in the compact
// binary encoding and read back: the same graph, down to the bytes of a second writing.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SchemaData.h"
#include "SyntheticDocument.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/player/PlayerFixture.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/ArrangementCueMarkerTimeline.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/AudioNoteEvent.h"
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
#include "kavel_core/WarpEvent.h"
#include "kavel_core/WarpEventTimeline.h"
#include "kavel_core/WarpMode.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationFormat.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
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

// ---- every engine class

std::string utf8Of(const base::core::String& s)
{
    return s.toUtf8();
}

// The C++ class of an object as the compiler names it.
std::string dynamicClassName(const olvest::core::ModelObject& object)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string result = status == 0 ? name : typeid(object).name();
    std::free(name);
    return result;
}

// The engine class of a schema class: the hand-written one or the generated one, both named by the
// UpperCamelCase of the schema name in the module's namespace.
std::string engineClassName(const std::string& module, const std::string& name)
{
    std::string cpp = schemaData(module).cppNamespace + "::";
    bool upper = true;
    for (const char c : name) {
        if (c == '_')
            upper = true;
        else
            cpp += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        if (c != '_')
            upper = false;
    }
    return cpp;
}

const char* const engineModules[] = {"kavel_core", "kavel_common_atoms"};

// The concrete classes of the two engine modules with an engine class, written by hand or still to
// come, less those that a document cannot hold, each for its reason.
std::set<std::string> documentEngineClasses()
{
    const std::set<std::string> notInADocument = {
        // No strong relationship of the model holds one (weak ones only point at it).
        "device_midi_note_destination",
        // Only an analysis atom holds one, and every concrete analysis atom holds the shared-memory
        // helper, its subclass, in its place.
        "engine_analysis_helper",
        // No timeline of the model holds these events by name; the event timelines that would take
        // them (any temporal or value event) are all made for other events.
        "simple_marker_event",
        "time_signature_event",
    };
    std::set<std::string> classes;
    for (const char* module : engineModules)
        for (const auto& [name, clazz] : schemaData(module).classes)
            if ((clazz.handwritten || clazz.handwrittenLater) && !clazz.abstract &&
                !notInADocument.count(name))
                classes.insert(name);
    return classes;
}

// The document with one object at least of every engine class a document can hold, written and
// read back: the same graph (as many objects, the same bytes written again, the references inside
// it), every object read an instance of its engine class, every engine class found.
TEST(SyntheticDocument, aDocumentWithEveryEngineClassReadsBackIntoAnEqualGraph)
{
    const DocumentSize size{.tracks = 3, .clips = 6, .notes = 24, .everyClass = true};
    SmartPtr<KavelDocument> document = syntheticDocument(size);
    const Bytes bytes = writeCompact(document.get());
    SmartPtr<KavelDocument> back = readCompact(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(writeCompact(back.get()), bytes);

    const std::vector<olvest::core::ModelObject*> written = graphObjects(document.get());
    const std::vector<olvest::core::ModelObject*> read = graphObjects(back.get());
    ASSERT_EQ(read.size(), written.size());

    std::set<std::string> found;
    std::map<const olvest::core::ModelObject*, std::size_t> readAt, writtenAt;
    for (std::size_t i = 0; i < read.size(); ++i) {
        readAt[read[i]] = i;
        writtenAt[written[i]] = i;
    }
    std::int32_t references = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const olvest::core::ClassDefinition* clazz = read[i]->getDefinition();
        const std::string name = utf8Of(clazz->getName());
        const std::string module = utf8Of(clazz->getModule()->getName());
        ASSERT_EQ(clazz, written[i]->getDefinition()) << i;
        EXPECT_EQ(dynamicClassName(*read[i]), engineClassName(module, name)) << module << "." << name;
        found.insert(name);
        // Every weak or shared reference points at the object of the graph read that stands where the
        // original's target stands in the graph written.
        for (const auto& member : clazz->getMembers()) {
            const olvest::core::MemberKind kind = member->getMemberKind();
            if (kind != olvest::core::MemberKind::oneToOne && kind != olvest::core::MemberKind::oneToMany)
                continue;
            auto* relationship = static_cast<olvest::core::RelationshipDefinition*>(member.get());
            if (relationship->isStrong())
                continue;
            const std::string where = name + "." + utf8Of(relationship->getName());
            ASSERT_EQ(relationship->getCount(read[i]), relationship->getCount(written[i])) << where;
            for (std::int32_t k = 0; k < relationship->getCount(read[i]); ++k) {
                const auto target = readAt.find(relationship->getItem(read[i], k));
                const auto original = writtenAt.find(relationship->getItem(written[i], k));
                if (original == writtenAt.end())
                    continue; // none
                ASSERT_NE(target, readAt.end()) << where;
                EXPECT_EQ(target->second, original->second) << where;
                ++references;
            }
        }
    }
    EXPECT_GT(references, 0);

    std::string missing;
    for (const std::string& name : documentEngineClasses())
        if (!found.count(name))
            missing += " " + name;
    EXPECT_EQ(missing, "") << "engine classes the document does not hold";
}

// Every object of a document made for the protocol has an id of its own, the transport of a
// document without users (an object of its own that the document shares) included.
TEST(SyntheticDocument, everyObjectOfANumberedDocumentHasAnIdOfItsOwn)
{
    for (const DocumentSize& size : {DocumentSize{.tracks = 1}, DocumentSize{.tracks = 1, .users = 1}}) {
        SmartPtr<KavelDocument> document = renderDocument(size, {});
        ASSERT_TRUE(document->getTransport());
        EXPECT_NE(document->getTransport()->getObjectId(), 0) << size.users << " users";
        std::set<std::int64_t> ids;
        for (const olvest::core::ModelObject* object : graphObjects(document.get()))
            EXPECT_TRUE(object->getObjectId() != 0 && ids.insert(object->getObjectId()).second)
                << utf8Of(object->getDefinition()->getName()) << " " << object->getObjectId();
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
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), model);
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
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(&document, model);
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

// The document's root node playing the arrangement on its first track from beat 0, and a slice of
// `frames` at `rate` to run it with.
struct PlayingFirstTrack
{
    PlayingFirstTrack(KavelDocument& document, std::int32_t frames, std::int32_t rate)
        : track(static_cast<Track*>(document.getTrackGroup()->ownedMainTrackAt(0))), model(document)
    {
        track->applyActive(true);
        track->applyIsArrangementActive(true);
        root = std::make_unique<kvl::mirror::KavelDocumentNode>(&document, model);
        root->installRunOrders();
        node = dynamic_cast<kvl::mirror::TrackNode*>(track->engineNodeIfCreated());
        if (root->transport())
            root->transport()->startPlayback();
        context.frames = frames;
        context.sampleRate = rate;
        context.rateReciprocal = 1.0 / rate;
    }
    // Runs `slices` slices, appending the left channel of `output` to `left`.
    void run(std::int32_t slices, const engine::Outport* output, std::vector<float>& left)
    {
        for (std::int32_t slice = 0; slice < slices; ++slice) {
            root->processBlock(context);
            const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(output);
            for (std::int32_t f = 0; f < context.frames; ++f)
                left.push_back(buffer->data()[buffer->stride * f]);
        }
    }

    Track* track;
    DocumentNodeModel model;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
    kvl::mirror::TrackNode* node = nullptr;
    engine::BlockContext context;
};

// The arrangement's clip plays through the track's sequencers into its note lane chain: the clip at
// beat 0 has eight notes a quarter beat apart from key 36; two beats at 120 bpm play them all, in
// order, without allocating.
TEST(SyntheticDocument, anArrangementClipsNotesReachTheTracksLaneChain)
{
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1, .clips = 1, .notes = 8});
    PlayingFirstTrack playing(*document, 32, 48000);
    ASSERT_TRUE(playing.root->transport());
    ASSERT_TRUE(playing.node);

    std::vector<std::int32_t> keys;
    keys.reserve(64);
    engine::testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 1500; ++slice) {
        playing.root->processBlock(playing.context);
        for (const engine::NoteEvent& e : playing.node->laneChain().instrumentEvents())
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
    PlayingFirstTrack playing(*document, 32, 48000);
    ASSERT_TRUE(playing.root->transport());
    ASSERT_TRUE(playing.node);
    const engine::Outport* output = playing.node->getOutport(0);
    ASSERT_TRUE(output);

    constexpr std::int32_t slices = 2 * 48000 / 32; // four beats
    std::vector<float> left;
    left.reserve(std::size_t(slices) * 32);
    engine::testsupport::AllocationTrap trap;
    playing.run(slices, output, left);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    std::string findings;
    EXPECT_TRUE(checkInstrumentRender(left, 48000, notes, findings)) << findings;
}

// A delay device after the first track's instrument echoes its one note (at beat 0, 62.5 ms with a
// 20 ms release): 0.375 s after the note the track plays it again at 0.3 / 0.7 of its level (30 %
// wet), 0.375 s later at 0.35 of that (the feedback), and never in between; without the device the
// track is silent once the note has ended. The slices allocate nothing.
TEST(SyntheticDocument, aDelayDeviceAfterTheInstrumentEchoesItsNotes)
{
    constexpr std::int32_t rate = 44100; // the rate the document's processors are built for
    const auto at = [](double seconds) { return std::size_t(seconds * rate); };
    // The loudest sample in [from, to) seconds, and the first over a threshold at or after `from`.
    const auto peak = [&](const std::vector<float>& x, double from, double to) {
        float loudest = 0;
        for (std::size_t i = at(from); i < at(to); ++i)
            loudest = std::max(loudest, std::abs(x[i]));
        return loudest;
    };
    const auto onset = [&](const std::vector<float>& x, double from) {
        std::size_t i = at(from);
        while (i < x.size() && std::abs(x[i]) < 1e-3f)
            ++i;
        return double(i) / rate;
    };
    for (const bool delay : {false, true}) {
        SCOPED_TRACE(delay ? "with the delay" : "without");
        SmartPtr<KavelDocument> document = syntheticDocument(
            {.tracks = 1, .clips = 1, .notes = 1, .instrument = true, .delayAfterInstrument = delay});
        EXPECT_EQ(static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0))
                      ->getDeviceChain()
                      ->devicesCount(),
                  delay ? 2 : 1);
        PlayingFirstTrack playing(*document, 32, rate);
        ASSERT_TRUE(playing.node);
        constexpr std::int32_t slices = rate / 32 + 1; // a second
        std::vector<float> left;
        left.reserve(std::size_t(slices) * 32);
        engine::testsupport::AllocationTrap trap;
        playing.run(slices, playing.node->getOutport(0), left);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();

        const float dry = peak(left, 0, 0.1);
        ASSERT_GT(dry, 0.05f);
        EXPECT_LT(peak(left, 0.12, 0.37), 1e-4f);
        if (!delay) {
            EXPECT_LT(peak(left, 0.12, 1.0), 1e-4f);
            continue;
        }
        const double note = onset(left, 0);
        EXPECT_NEAR(onset(left, 0.12) - note, 0.375, 0.002);
        const float first = peak(left, 0.37, 0.5);
        EXPECT_NEAR(first / dry, 0.3 / 0.7, 0.03);
        EXPECT_LT(peak(left, 0.5, 0.74), 1e-4f);
        EXPECT_NEAR(peak(left, 0.74, 0.9) / first, 0.35, 0.03);
    }
}

// Sets the strong one-to-one `name` of `owner`, as the reader does.
void own(olvest::core::ModelObject* owner, const char* name, olvest::core::ModelObject* target)
{
    static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)))
        ->storeTarget(owner, target);
}

// Gives `group`'s arrangement (made when the group has none) a loop region from `start` of `length`
// beats, switched on or off, and answers the arrangement.
ArrangementTimeline* giveLoop(TrackGroup& group, double start, double length, bool enabled)
{
    if (!group.getMasterArrangement())
        own(&group, "master_arrangement", ArrangementTimeline::newInstance().get());
    ArrangementTimeline* arrangement = group.getMasterArrangement();
    if (!arrangement->getCueMarkerTimeline())
        own(arrangement, "cue_marker_timeline", ArrangementCueMarkerTimeline::newInstance().get());
    CueMarkerTimeline* markers = arrangement->getCueMarkerTimeline();
    if (!markers->getLoopRegion())
        own(markers, "loop_region", LoopRegion::newInstance().get());
    markers->getLoopRegion()->applyTime(start);
    markers->getLoopRegion()->applyDuration(length);
    markers->applyIsLoopEnabled(enabled);
    return arrangement;
}

// A document at 120 bpm whose main group and a group nested in it own arrangements with loops (4 to
// 8 beats and 1 to 3), and its root, built while `current` (main, nested or none) is the transport's
// arrangement; the model's changes reach the nodes through an engine queue.
struct LoopingDocument
{
    enum Current { none, main, nested };

    explicit LoopingDocument(Current current)
    {
        document = syntheticDocument({.groups = 1});
        transport = document->getTransport();
        transport->getTempo()->applyValue(120);
        mainGroup = document->getTrackGroup();
        nestedGroup = static_cast<TrackGroup*>(mainGroup->ownedMainTrackAt(0));
        mainArrangement = giveLoop(*mainGroup, 4, 4, true);
        nestedArrangement = giveLoop(*nestedGroup, 1, 2, true);
        // The objects that post here do so to the bench's queue (the built document's objects
        // find no engine through their parents).
        for (EngineObject* object : std::initializer_list<EngineObject*>{
                 document.get(), transport, mainGroup, nestedGroup, mainArrangement->getCueMarkerTimeline(),
                 nestedArrangement->getCueMarkerTimeline()})
            object->setEngineContext(&bench.context);
        select(current);
        model = std::make_unique<DocumentNodeModel>(*document);
        root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), *model);
        root->installRunOrders();
        bench.commit();
    }

    ~LoopingDocument()
    {
        root.reset();
        // The document's objects let go of their deleted nodes without posting.
        bench.context.detach(&bench.queue);
    }

    void select(Current current)
    {
        transport->setCurrentTimeline(current == main     ? mainArrangement
                                      : current == nested ? nestedArrangement
                                                          : nullptr);
    }

    // The current arrangement's cue markers' node, as the model has it.
    const engine::LoopSource* markersOf(Current current) const
    {
        ArrangementTimeline* arrangement = current == main ? mainArrangement : nestedArrangement;
        return dynamic_cast<const engine::LoopSource*>(
            arrangement->getCueMarkerTimeline()->engineNodeIfCreated());
    }

    // Plays the root's transport from beat 0 over `beats` at 120 bpm and 48 kHz (slices of 32
    // frames) and answers where it ends.
    double play(double beats)
    {
        kvl::mirror::TransportNode& node = *root->transport();
        node.stopPlayback();
        node.startPlayback();
        engine::BlockContext context;
        context.frames = 32;
        context.sampleRate = 48000;
        context.rateReciprocal = 1.0 / 48000;
        const auto slices = std::int32_t(beats * 24000 / 32);
        for (std::int32_t slice = 0; slice < slices; ++slice)
            root->processBlock(context);
        return root->transportPosition();
    }

    HookBench bench;
    SmartPtr<KavelDocument> document;
    Transport* transport = nullptr;
    TrackGroup* mainGroup = nullptr;
    TrackGroup* nestedGroup = nullptr;
    ArrangementTimeline* mainArrangement = nullptr;
    ArrangementTimeline* nestedArrangement = nullptr;
    std::unique_ptr<DocumentNodeModel> model;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
};

// The transport wraps at the loop region of its current arrangement, whose cue markers' node the
// arrangement's track group owns: as built with the root, and after each change of the current
// arrangement. 10 beats from 0 end at 6 in a loop from 4 to 8, at 2 in one from 1 to 3, at 10 without
// a loop or with the loop switched off (within a few frames: each wrap lands on the loop's start).
TEST(SyntheticDocument, rootsTransportWrapsAtTheCurrentArrangementsLoopRegion)
{
    using Current = LoopingDocument::Current;
    struct Case
    {
        const char* name;
        Current built;
        std::vector<Current> changes;
        double end;
    };
    const Case cases[] = {
        {"built with the main arrangement", Current::main, {}, 6},
        {"built with the nested group's", Current::nested, {}, 2},
        {"built without one", Current::none, {}, 10},
        {"none, then the main arrangement", Current::none, {Current::main}, 6},
        {"main, then the nested group's", Current::main, {Current::nested}, 2},
        {"nested, then main", Current::nested, {Current::main}, 6},
        {"main, then none", Current::main, {Current::none}, 10},
        {"main, nested, main again", Current::main, {Current::nested, Current::main}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopingDocument looping(c.built);
        for (Current change : c.changes) {
            looping.select(change);
            looping.bench.commit();
        }
        const Current now = c.changes.empty() ? c.built : c.changes.back();
        EXPECT_EQ(looping.root->transport()->loopRegion(),
                  now == Current::none ? nullptr : looping.markersOf(now));
        EXPECT_NEAR(looping.play(10), c.end, 1e-3);
    }

    // The loop switched off through the model is heard at once.
    LoopingDocument looping(Current::main);
    looping.mainArrangement->getCueMarkerTimeline()->applyIsLoopEnabled(false);
    looping.bench.commit();
    EXPECT_NEAR(looping.play(10), 10.0, 1e-3);
}

// A track group that leaves the document takes its arrangement's cue markers with it: the transport
// stops reading their loop region in the slice that applies the removal, before the model thread
// deletes the group's node, and nothing is read after it is freed.
TEST(SyntheticDocument, aRemovedGroupsLoopRegionIsLetGoBeforeItsNodeIsDeleted)
{
    LoopingDocument looping(LoopingDocument::nested);
    ASSERT_NE(looping.root->transport()->loopRegion(), nullptr);
    looping.mainGroup->removeOwnedMainTrack(looping.nestedGroup, 0);
    looping.bench.commit();
    EXPECT_EQ(looping.root->transport()->loopRegion(), nullptr);
    looping.bench.queue.runModelActions();
    EXPECT_EQ(looping.bench.queue.removedComponentCount(), 0);
    EXPECT_NEAR(looping.play(10), 10.0, 1e-3);
}

// ---- audio notes

const char* const audioNoteScript = R"(
import sys
import numpy as np
rows = np.loadtxt(sys.argv[1])
rate, hz, seconds, raw, x = rows[0], rows[1], rows[2], rows[3] > 0, rows[4:]
failed = []
loud = np.nonzero(np.abs(x) > 0.05)[0]
if len(loud) == 0:
    print('silent'); sys.exit(1)
length = (loud[-1] + 1 - loud[0]) / rate
if loud[0] > 0.01 * rate or abs(length - seconds) > 0.02:
    failed.append('sounds from %.4f s for %.4f s, not from 0 for %.4f s' % (loud[0] / rate, length, seconds))
w = x[int(0.1 * rate):int(0.1 * rate) + 16384]
spectrum = np.abs(np.fft.rfft(w * np.hanning(len(w)), 8 * len(w)))
k = int(np.argmax(spectrum))
a, b, c = spectrum[k - 1], spectrum[k], spectrum[k + 1]
peak = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / (8 * len(w))
if abs(peak / hz - 1) > 0.01:
    failed.append('peak at %.2f Hz, not %.2f' % (peak, hz))
if raw:
    n = np.arange(int(seconds * rate) - 512)
    expected = 0.5 * np.sin(2 * np.pi * 440 * n / rate)
    worst = np.max(np.abs(x[512:len(n)] - expected[512:]))
    if worst > 1e-6:
        failed.append('raw differs from the file by %g' % worst)
if failed:
    print('\n'.join(failed)); sys.exit(1)
)";

struct AudioNoteCase
{
    const char* name;
    std::int32_t mode; // index into WarpMode::values: raw, stretch, stretch_subbands, repitch
    double tempo;
    double hz;      // what the note sounds at
    double seconds; // and how long
};

// An audio note in an arrangement clip on a track of the document root plays its sample through the
// track's note lane chain. The note lasts 4 beats, and its warp points map them onto the whole
// 2-second file of a 440 Hz sine (120 bpm): raw plays the file as it is for its 2 seconds whatever
// the tempo; repitch at 240 bpm plays it in 1 second an octave up; the stretch modes follow the
// tempo at the file's pitch. numpy measures the sounding length and the spectrum's peak.
TEST(SyntheticDocument, AnAudioNoteInAClipPlaysItsSampleInEachWarpMode)
{
    constexpr std::int32_t rate = 48000;
    constexpr std::int32_t block = 256;
    engine::testing::TempFolder folder("document-audio-note");
    const base::core::String file =
        engine::testing::writeFile(folder / "sine.wav", 2 * rate, 1, rate, [](std::int64_t f, std::int32_t) {
            return engine::testing::sine(440, rate, f);
        });
    const AudioNoteCase cases[] = {
        {"raw", 0, 240, 440, 2.0},
        {"repitch", 3, 240, 880, 1.0},
        {"stretch", 1, 240, 440, 1.0},
        {"stretch", 1, 60, 440, 4.0},
        {"stretch_subbands", 2, 240, 440, 1.0},
        {"stretch_subbands", 2, 60, 440, 4.0},
    };
    for (const AudioNoteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.tempo));
        engine::MediaManager media;
        kvl::mirror::EngineContext context;
        context.setMediaManager(&media);
        context.setFormat({rate, block});
        SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1, .users = 1});
        document->setEngineContext(&context);
        auto* track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));

        ObjectMaker maker;
        SmartPtr<AudioNoteClipEvent> clip = maker.audioClip(file, c.mode);
        NoteClipEventTimeline* clips = track->getTimeline()->getClipTimeline();
        clips->insertEvent(clip.get(), clips->eventsCount());

        Transport* transport = document->getTransport();
        ASSERT_TRUE(transport && transport->getTempo());
        transport->getTempo()->applyValue(c.tempo);

        PlayingFirstTrack playing(*document, block, rate);
        ASSERT_TRUE(playing.node);
        std::vector<float> left;
        playing.run(std::int32_t((c.seconds + 0.5) * rate / block), playing.node->laneChain().getOutport(0),
                    left);
        std::ostringstream rows;
        rows.precision(9);
        rows << rate << '\n' << c.hz << '\n' << c.seconds << '\n' << (c.mode == 0) << '\n';
        for (const float sample : left)
            rows << sample << '\n';
        std::string findings;
        EXPECT_TRUE(engine::testsupport::runPythonCheck(audioNoteScript, rows.str(), findings)) << findings;
        playing.root.reset();
        document->setEngineContext(nullptr);
    }
}

} // namespace
} // namespace model::test
