// A script of the application's change requests against the engine's document, end to end: the
// document served by the stand-in application (tenvol-appserver) in its own process, read by the
// engine's client in this one over loopback TCP, with recording nodes where the test attaches them.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SyntheticDocument.h"

#include "testsupport/appserver/DocumentSession.h"

#include "kavel_common_atoms/ConstantValueAtom.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/DrumPad.h"
#include "kavel_core/DrumPads.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"

#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/chains/DrumPadsNode.h"
#include "engine/mirror/messages/kavel_core/DrumPadsLine.h"

#include "olvest/core/testing/FunctionAction.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/protocol/requests/BoolValueChangeRequest.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/DoubleValueChangeRequest.h"
#include "olvest/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "olvest/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToObjectChangeRequest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using olvest::core::ModelObject;
using namespace kvl::core;

// Member ids of the application's schema that the script changes.
constexpr std::int32_t constantValue = 750;    // constant atoms' "constant_value"
constexpr std::int32_t devices = 324;          // device chain's "devices" (owning)
constexpr std::int32_t playbackDevices = 5440; // device chain's "playback_devices" (shared)
constexpr std::int32_t slotClip = 576;         // clip-launcher slot's movable "clip"
constexpr std::int32_t arm = 242;              // track's "arm"
constexpr std::int32_t chokes = 6163;          // drum pads' "chokes"

// The tracks of the script's document. The test attaches recording nodes to objects of different
// tracks: a node owns the nodes below it, so no attached node may lie below another.
enum TrackIndex : std::int32_t {
    slotsTrack,  // the instrument (its filter cutoff) and two clip-launcher slots, the first with a clip
    insertTrack, // an empty chain, for the inserted device
    drumTrack,   // the drum-pads device
    armTrack,
    trackCount
};

// The document of the script, and the two objects that the script inserts: numbered with the
// document (so that their ids are its own) and taken out of it again before it is served.
struct ScriptDocument
{
    SmartPtr<KavelDocument> document;
    SmartPtr<NativeDevice> device; // an instrument, for the insert track's chain
    SmartPtr<DrumChoke> choke;     // 36 chokes 38, for the end of the drum pads' chokes
};

// The drum pads of the nested chains' device that ObjectMaker puts into a chain (the first of its
// device's components): the closed hat (42) chokes the open hat (46).
DrumPads* drumPadsOf(DeviceChain& chain)
{
    auto* contents = static_cast<DeviceContents*>(chain.deviceAt(0)->getDeviceContents());
    return dynamic_cast<DrumPads*>(contents->childComponentAt(0));
}

// The script's document: the tracks of TrackIndex, the first with the instrument of the synthetic
// documents.
ScriptDocument scriptDocument()
{
    ScriptDocument made;
    made.document = syntheticDocument({.tracks = trackCount, .instrument = true});
    TrackGroup* group = made.document->getTrackGroup();
    const auto track = [&](TrackIndex index) { return static_cast<Track*>(group->ownedMainTrackAt(index)); };

    ObjectMaker maker;
    MatrixTrackSlots* column = track(slotsTrack)->getMatrixSlots();
    for (std::int32_t i = 0; i < 2; ++i)
        column->insertSlot(maker.make<MatrixSlot>().get(), i);
    SmartPtr<InstrumentNoteClipEvent> clip = maker.make<InstrumentNoteClipEvent>();
    clip->applyDuration(4.0);
    column->slotAt(0)->setClip(clip.get());
    DeviceChain& drums = *track(drumTrack)->getDeviceChain();
    maker.addNestedChainsDevice(drums);
    DrumPads& pads = *drumPadsOf(drums);
    made.choke = maker.make<DrumChoke>();
    made.choke->applySrcKey(36);
    made.choke->applyDstKey(38);
    pads.insertChoke(made.choke.get(), pads.chokesCount());
    maker.link();

    // The inserted device is an instrument like the first track's, made apart so that everything
    // it refers to lies inside it.
    ObjectMaker deviceMaker;
    DeviceChain* chain = track(insertTrack)->getDeviceChain();
    deviceMaker.addInstrument(*chain);
    deviceMaker.link();
    made.device = SmartPtr<NativeDevice>(static_cast<NativeDevice*>(chain->deviceAt(0)));

    numberObjects(made.document.get());
    chain->removePlaybackDevice(made.device.get(), 0, false);
    chain->removeDevice(made.device.get(), 0, false);
    chain->applyPositionOfFirstInstrument(-1);
    pads.removeChoke(made.choke.get(), pads.chokesCount() - 1, false);
    return made;
}

// The JSON-like text of an object, as the application writes the data of an insert.
base::core::String textOf(ModelObject& object)
{
    return olvest::json_io::writeObjectToText(&object, olvest::core::allPropertiesWriteOptions());
}

// The server's command that sends `request` to the engine.
std::string sendCommand(ModelObject& request)
{
    return "send " + textOf(request).toUtf8();
}

// An insert of `item`, sent as text, into `owner`'s one-to-many `relationship` at `index`.
SmartPtr<olvest::protocol::InsertItemFromJSONDataChangeRequest>
insertFromText(const EngineObject& owner, std::int32_t relationship, std::int32_t index, ModelObject& item)
{
    auto request = olvest::protocol::InsertItemFromJSONDataChangeRequest::newInstance();
    request->setObjectId(owner.getObjectId());
    request->setRelationshipId(relationship);
    request->setInsertIndex(index);
    request->setObjectData(textOf(item));
    return request;
}

// The objects of the served document that the script reaches, as the engine's client read them.
struct Targets
{
    kvl::common_atoms::ConstantValueAtom* cutoff = nullptr; // the instrument's filter cutoff, 1000 Hz
    DeviceChain* chain = nullptr;
    MatrixSlot* from = nullptr;
    MatrixSlot* to = nullptr;
    NoteClipEvent* clip = nullptr;
    Track* track = nullptr;
    DrumPads* pads = nullptr;
};

Targets targetsOf(KavelDocument& document)
{
    Targets found;
    TrackGroup* group = document.getTrackGroup();
    const auto track = [&](TrackIndex index) { return static_cast<Track*>(group->ownedMainTrackAt(index)); };
    auto* instrument =
        static_cast<DeviceContents*>(track(slotsTrack)->getDeviceChain()->deviceAt(0)->getDeviceContents());
    for (std::int32_t i = 0; i < instrument->childComponentsCount(); ++i) {
        auto* atom = dynamic_cast<kvl::common_atoms::ConstantValueAtom*>(instrument->childComponentAt(i));
        if (atom && atom->getConstantValue() == 1000.0)
            found.cutoff = atom;
    }
    found.from = track(slotsTrack)->getMatrixSlots()->slotAt(0);
    found.to = track(slotsTrack)->getMatrixSlots()->slotAt(1);
    found.clip = found.from->getClip();
    found.chain = track(insertTrack)->getDeviceChain();
    found.pads = drumPadsOf(*track(drumTrack)->getDeviceChain());
    found.track = track(armTrack);
    return found;
}

using ChokeEntry = kvl::mirror::DrumPadsNode::ChokeEntry;

// The script, in the order the application sends it: one flush's composite request with an
// atom's constant, a device inserted into a chain (owning list, then the playing list by id), a
// clip moved between two slots (released for the move, then set by id) and an "arm" switch; then
// two bad inserts into the drum pads' chokes, each alone (an index past the end, data of another
// class); then a choke inserted. Each change reaches the attached node as the row of its class, in
// the order sent; each bad insert is logged, changes nothing and stops nothing.
TEST(DocumentScript, ChangeRequestsReachTheAttachedNodesInOrder)
{
    HookBench bench; // outlives the session: the nodes go back to it
    ScriptDocument served = scriptDocument();
    testsupport::DocumentSession session(TENVOL_APPSERVER, engineModel(), 120000, served.document.get(),
                                         {"--no-meter-memory"});
    ASSERT_TRUE(testsupport::eventually([&] { return session.client->loggedIn.load(); }));
    olvest::core::ObjectManager& manager = *session.client->getObjectManager();
    Targets at;
    olvest::core::test::runOnManagerThread(manager, [&] {
        at = targetsOf(*static_cast<KavelDocument*>(session.root()));
        for (EngineObject* object :
             std::initializer_list<EngineObject*>{at.cutoff, at.chain, at.from, at.to, at.track, at.pads}) {
            ASSERT_NE(object, nullptr);
            object->setEngineContext(&bench.context);
            bench.giveNode(*object);
        }
    });
    ASSERT_NE(at.clip, nullptr);
    ASSERT_EQ(at.pads->chokesCount(), 1);
    const std::int32_t deviceIndex = 0;

    auto flush = olvest::protocol::CompositeRequest::create();
    const auto add = [&](auto request) { flush->insertRequest(request.get(), flush->requestsCount()); };
    add(olvest::protocol::DoubleValueChangeRequest::create(at.cutoff->getObjectId(), constantValue, 2000.0));
    add(insertFromText(*at.chain, devices, deviceIndex, *served.device));
    auto byId = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
    byId->setObjectId(at.chain->getObjectId());
    byId->setRelationshipId(playbackDevices);
    byId->setInsertIndex(deviceIndex);
    byId->setObjectIdToInsert(served.device->getObjectId());
    add(byId);
    auto release = olvest::protocol::ReleaseItemForMoveChangeRequest::newInstance();
    release->setObjectId(at.from->getObjectId());
    release->setPropertyId(slotClip);
    add(release);
    add(olvest::protocol::SetPointerValueToObjectChangeRequest::create(at.to->getObjectId(), slotClip,
                                                                       at.clip->getObjectId()));
    add(olvest::protocol::BoolValueChangeRequest::create(at.track->getObjectId(), arm, true));

    ObjectMaker maker;
    SmartPtr<DrumPad> notAChoke = maker.make<DrumPad>();
    notAChoke->setPlayNote(40);
    const std::vector<std::string> script{
        sendCommand(*flush),
        sendCommand(*insertFromText(*at.pads, chokes, 2, *served.choke)), // past the end of 1
        sendCommand(*insertFromText(*at.pads, chokes, 1, *notAChoke)),
        sendCommand(*insertFromText(*at.pads, chokes, 1, *served.choke)),
    };
    testing::internal::CaptureStderr();
    for (const std::string& command : script)
        ASSERT_EQ(session.command(command), "ok") << command;

    // The rows as they reach the nodes; a choke table (a block that goes with its message) is read
    // as it arrives and shown as handed over.
    std::vector<Row> rows;
    std::vector<std::vector<ChokeEntry>> tables;
    const bool arrived = testsupport::eventually([&] {
        olvest::core::test::runOnManagerThread(manager, [&] {
            for (Row& row : bench.commit()) {
                if (row.object == at.pads && row.arguments.size() == 1) {
                    const auto table =
                        line::Block::valuesOf<ChokeEntry>(std::get<const void*>(row.arguments[0]));
                    tables.emplace_back(table.begin(), table.end());
                    row.arguments[0] = HookBench::handedOver;
                }
                rows.push_back(std::move(row));
            }
        });
        return rows.size() >= 6;
    });
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived) << testing::PrintToString(rows) << "\n" << logged;

    kvl::mirror::EngineObjectNode* clipNode = nullptr;
    const EngineObject* device = nullptr;
    olvest::core::test::runOnManagerThread(manager, [&] {
        // The moved clip is the same object, in the other slot, with a node made for the move.
        EXPECT_EQ(at.from->getClip(), nullptr);
        EXPECT_EQ(at.to->getClip(), at.clip);
        clipNode = at.clip->engineNodeIfCreated();
        // The inserted device is listed in both lists, read with its own ids, and has its node.
        ASSERT_EQ(at.chain->devicesCount(), 1);
        device = at.chain->deviceAt(deviceIndex);
        EXPECT_EQ(device->getObjectId(), served.device->getObjectId());
        EXPECT_EQ(at.chain->playbackDeviceAt(deviceIndex), device);
        EXPECT_NE(device->engineNodeIfCreated(), nullptr);
        EXPECT_EQ(at.cutoff->getConstantValue(), 2000.0);
        EXPECT_TRUE(at.track->getArm());
        // The bad inserts left the list alone; the good one came after them.
        ASSERT_EQ(at.pads->chokesCount(), 2);
        EXPECT_EQ(at.pads->chokeAt(1)->getSrcKey(), 36);
    });
    ASSERT_NE(clipNode, nullptr);
    const std::vector<Row> expected{
        // A constant atom posts its value under attribute 0.
        HookBench::message(*at.cutoff, 0, {2000.0}),
        // The chain's node hears of its playing devices on relation 0; the owning list posts nothing.
        {at.chain,
         kvl::mirror::EngineCommand::Type::childInserted,
         0,
         deviceIndex,
         {static_cast<const void*>(device)}},
        // A slot posts its clip's node under attribute 0: none for the slot the clip left.
        HookBench::message(*at.from, 0, {static_cast<const void*>(nullptr)}),
        HookBench::message(*at.to, 0, {static_cast<const void*>(clipNode)}),
        // "arm": 0x40000000 plus its member id, with the value.
        HookBench::message(*at.track, 0x40000000 + arm, {true}),
        // The drum pads post their choke table under attribute 3, as one block.
        HookBench::message(*at.pads, line::drum_pads::message::chokeTable, {HookBench::handedOver}),
    };
    EXPECT_EQ(rows, expected) << logged;
    // Sorted by source key: the inserted 36-38 before the document's 42-46.
    EXPECT_EQ(tables, (std::vector<std::vector<ChokeEntry>>{{{36, 38}, {42, 46}}}));
    // A slot's own node deletes the clip node it holds; a recording node keeps none. The clip goes
    // now, while its node can still go back to the engine to be deleted.
    olvest::core::test::runOnManagerThread(manager, [&] { at.to->setClip(nullptr); });

    // Each bad insert is reported once, saying what was wrong, in the order sent.
    std::vector<std::size_t> failures;
    for (std::size_t line = logged.find("Could not apply "); line != std::string::npos;
         line = logged.find("Could not apply ", line + 1))
        failures.push_back(line);
    ASSERT_EQ(failures.size(), 2u) << logged;
    const std::string failed = "Could not apply insert_item_from_JSON_data_change_request: ";
    for (const std::size_t line : failures)
        EXPECT_EQ(logged.compare(line, failed.size(), failed), 0) << logged.substr(line, failed.size());
    const std::size_t pastTheEnd =
        logged.find("Index 2 is outside 0 to 1 of relationship chokes", failures[0]);
    EXPECT_LT(pastTheEnd, failures[1]) << logged;
    EXPECT_NE(logged.find("Expected an object of type kavel_core.drum_choke but found an object of type "
                          "kavel_core.drum_pad",
                          failures[1]),
              std::string::npos)
        << logged;
}

} // namespace
} // namespace model::test
