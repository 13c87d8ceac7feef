// Where the parameters of a running document record: every value atom node under a track records
// into that track's recorder, however the nodes came to be made; a device in a preview session
// records nowhere until it leaves the session for the track's chain, nor once it leaves the track.

#include "HookBench.h"
#include "SyntheticDocument.h"

#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainInsertPreviewSession.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/ValueAtom.h"
#include "kavel_core/VolumeValueAtom.h"

#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/parameters/ValueAtomNode.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/tracks/TrackNode.h"

#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;

// The value atoms in `object`'s tree, in no particular order.
std::vector<ValueAtom*> valueAtomsBelow(olvest::core::ModelObject& object)
{
    std::vector<ValueAtom*> atoms;
    std::vector<olvest::core::ModelObject*> pending{&object};
    while (!pending.empty()) {
        olvest::core::ModelObject* next = pending.back();
        pending.pop_back();
        if (auto* atom = dynamic_cast<ValueAtom*>(next))
            atoms.push_back(atom);
        next->getChildren(pending);
    }
    return atoms;
}

Track* trackAt(KavelDocument& document, std::int32_t index)
{
    return static_cast<Track*>(document.getTrackGroup()->ownedMainTrackAt(index));
}

kvl::mirror::AutomationRecorder* recorderOf(Track& track)
{
    return dynamic_cast<kvl::mirror::AutomationRecorder*>(track.getTrackRecorder()->engineNodeIfCreated());
}

kvl::mirror::ValueAtomNode* nodeOf(ValueAtom& atom)
{
    return dynamic_cast<kvl::mirror::ValueAtomNode*>(atom.engineNodeIfCreated());
}

TEST(ParameterRecording, EveryParameterUnderATrackRecordsIntoItsRecorder)
{
    HookBench bench;
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 2, .instrument = true});
    document->setEngineContext(&bench.context);
    DocumentNodeModel nodeModel(*document);
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), nodeModel);

    for (std::int32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        Track& track = *trackAt(*document, t);
        kvl::mirror::AutomationRecorder* recorder = recorderOf(track);
        ASSERT_NE(recorder, nullptr);
        auto* trackNode = dynamic_cast<kvl::mirror::TrackNode*>(track.engineNodeIfCreated());
        ASSERT_NE(trackNode, nullptr);
        EXPECT_EQ(trackNode->automationRecorder(), recorder);
        // The mixer's parameters, and on the first track the instrument's, all made before the
        // track's node: the track hands them its recorder.
        std::int32_t withNodes = 0;
        for (ValueAtom* atom : valueAtomsBelow(track)) {
            if (kvl::mirror::ValueAtomNode* node = nodeOf(*atom)) {
                ++withNodes;
                EXPECT_EQ(node->recordingTarget(), recorder)
                    << atom->getDefinition()->getQualifiedName().toUtf8();
            }
        }
        EXPECT_GE(withNodes, t == 0 ? 4 : 2);
    }

    // A device previewed in the second track's chain gets its nodes there but records nowhere;
    // moved from the session into the chain, its parameters are told the track (message 19).
    Track& second = *trackAt(*document, 1);
    DeviceChain& chain = *second.getDeviceChain();
    ObjectMaker maker;
    SmartPtr<NativeDevice> device = maker.make<NativeDevice>();
    maker.link();
    ASSERT_NE(device->getEnabled(), nullptr);
    auto session = DeviceChainInsertPreviewSession::newInstance();
    chain.setDeviceChainPreviewSession(session.get());
    session->setPreviewPlaybackDevice(device.get());
    DeviceEnabledValueAtom& enabled = *device->getEnabled();
    ASSERT_NE(nodeOf(enabled), nullptr);
    EXPECT_TRUE(enabled.isInsidePreviewSession());
    EXPECT_EQ(nodeOf(enabled)->recordingTarget(), nullptr);
    bench.commit();
    EXPECT_EQ(nodeOf(enabled)->recordingTarget(), nullptr) << "nothing posted inside the session";

    static_cast<const olvest::core::MovableOneToOneRelationshipDefinition*>(
        session->getDefinition()->findRelationshipByName(base::core::String("preview_playback_device")))
        ->releaseTargetForMove(session.get());
    EXPECT_FALSE(enabled.isInsidePreviewSession());
    chain.insertDevice(device.get(), chain.devicesCount());
    chain.insertPlaybackDevice(device.get(), chain.playbackDevicesCount());
    bench.commit();
    EXPECT_EQ(nodeOf(enabled)->recordingTarget(), recorderOf(second));

    // Taken out of the track (kept, as a move to another place begins): it records nowhere, so its
    // node keeps no recorder of a track that may be deleted before the device lands again.
    chain.removePlaybackDevice(device.get(), chain.playbackDevicesCount() - 1, false);
    chain.removeDevice(device.get(), chain.devicesCount() - 1, false);
    bench.commit();
    EXPECT_EQ(nodeOf(enabled)->recordingTarget(), nullptr);
    chain.insertDevice(device.get(), chain.devicesCount());
    bench.commit();
    EXPECT_EQ(nodeOf(enabled)->recordingTarget(), recorderOf(second)) << "taken in again";

    // The nodes go with the root; the objects, without an engine to hand them to, at once.
    root.reset();
    bench.context.detach(&bench.queue);
}

// A track's recorder has no touch lists until the track can be touched: a track with an
// automation lane has them with its node; on another, the commit that carries the application's
// first move of a parameter brings them, and that move is taken, not dropped.
TEST(ParameterRecording, TheFirstMoveOfAParameterFindsTheTouchListsInPlace)
{
    HookBench bench;
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 2});
    ObjectMaker maker;
    maker.addAutomationLanes(*trackAt(*document, 0), 1);
    document->setEngineContext(&bench.context);
    DocumentNodeModel nodeModel(*document);
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), nodeModel);

    const auto recorder = [&](std::int32_t t) {
        return dynamic_cast<kvl::mirror::TrackRecorderNode*>(recorderOf(*trackAt(*document, t)));
    };
    ASSERT_NE(recorder(0), nullptr);
    ASSERT_NE(recorder(1), nullptr);
    EXPECT_TRUE(recorder(0)->hasTouchRooms()) << "a track with a lane";
    EXPECT_FALSE(recorder(1)->hasTouchRooms());
    trackAt(*document, 1)->getMixer()->getVolume()->applyValue(0.5);
    bench.commit();
    EXPECT_TRUE(recorder(1)->hasTouchRooms());
    EXPECT_EQ(recorder(1)->droppedTouches(), 0);

    root.reset();
    bench.context.detach(&bench.queue);
}

} // namespace
} // namespace model::test
