// The track's engine side: what the actions of its node do on the model thread, and the node it
// builds from the track's settings.
#include "HookBench.h"
#include "RecordedOperations.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/MidiParameterContainer.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackMixerModule.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/TrackSequencerProcessor.h"
#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/tracks/TrackNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace model::test::tracks {
namespace {

using kvl::core::Track;
using kvl::mirror::TrackNode;

// Launch notices become operations for the application; 11 is the automatic monitoring decision,
// kept as a recorded change; anything else changes nothing.
TEST(TrackActions, ReportLaunchesStopsAndMonitoring)
{
    struct Case
    {
        const char* name;
        std::int32_t code;
        engine::Arguments* (*arguments)();
        std::vector<std::string> sent;
        bool monitor;
    };
    const auto none = []() -> engine::Arguments* { return nullptr; };
    const auto noNode = []() { return engine::Arguments::withNodeRef(nullptr); };
    const auto yes = []() { return engine::Arguments::withBool(true); };
    const auto no = []() { return engine::Arguments::withBool(false); };
    static TrackNode unknownClip(nullptr, true);
    const auto strangerNode = []() { return engine::Arguments::withNodeRef(&unknownClip); };
    const Case cases[] = {
        {"4 without a clip is a stop", 4, noNode, {"stopped_on_engine()"}, false},
        {"4 without arguments is a stop", 4, none, {"stopped_on_engine()"}, false},
        {"4 with a clip no slot holds", 4, strangerNode, {}, false},
        {"5 slot recording", 5, none, {"slot_record_on_engine()"}, false},
        {"8 back to the arrangement", 8, no, {"return_to_arrangement_on_engine()"}, false},
        {"11 monitor on", 11, yes, {}, true},
        {"11 without its value", 11, none, {}, false},
        {"unknown 6", 6, yes, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookBench bench;
        auto track = bench.make<Track>();
        RecordedOperations sent;
        std::unique_ptr<engine::Arguments> arguments(c.arguments());
        track->handleEngineAction(c.code, arguments.get());
        EXPECT_EQ(sent.sent(), c.sent);
        EXPECT_EQ(track->getMonitor(), c.monitor);
    }
}

// The node starts from the track's settings; with automatic monitoring the model's monitor
// follows arm from the start.
TEST(TrackNodeFromModel, TakesTheTracksSettings)
{
    struct Case
    {
        bool autoMonitor;
        bool arm;
        bool monitor;
        bool arrangementActive;
        bool monitorAfter;
        engine::TrackSequencerProcessor::Mode mode;
    } cases[] = {
        {true, true, false, true, true, engine::TrackSequencerProcessor::arrangementMode},
        {true, false, true, false, false, engine::TrackSequencerProcessor::stoppedMode},
        {false, true, false, true, false, engine::TrackSequencerProcessor::arrangementMode},
    };
    for (const Case& c : cases) {
        HookBench bench;
        auto track = bench.make<Track>();
        track->setAutoMonitor(c.autoMonitor);
        track->setArm(c.arm);
        track->setMonitor(c.monitor);
        track->setIsArrangementActive(c.arrangementActive);
        std::unique_ptr<TrackNode> node(static_cast<TrackNode*>(track->createEngineNode()));
        EXPECT_EQ(track->getMonitor(), c.monitorAfter);
        EXPECT_EQ(node->trackSequencer().mode(), c.mode);
        EXPECT_EQ(node->isArmed(), c.arm);
        EXPECT_EQ(node->autoMonitor().isAutomatic(), c.autoMonitor);
        EXPECT_EQ(node->modelObject(), track.get());
    }
}

// The track's node runs the nodes of its signal path: its outport is its mixer's, and the chain,
// the MIDI parameters, the preview notes and the note observer are the ones their objects made.
TEST(TrackNodeFromModel, HoldsItsChainMixerAndNoteParts)
{
    HookBench bench;
    auto track = bench.make<Track>();
    kvl::core::EngineObject* parts[4];
    {
        // Owned by the track alone, as in a document: its node's return deletes them all.
        auto chain = bench.make<kvl::core::DeviceChain>();
        auto mixer = bench.make<kvl::core::TrackMixerModule>();
        auto player = bench.make<kvl::core::PreviewNotePlayer>();
        track->setDeviceChain(chain.get());
        track->setMixer(mixer.get());
        track->setPreviewNotePlayer(player.get());
        auto observer = bench.make<kvl::core::NoteObserverAtom>();
        track->setNoteObserver(observer.get());
        parts[0] = chain.get();
        parts[1] = mixer.get();
        parts[2] = player.get();
        parts[3] = observer.get();
    }
    auto* node = static_cast<TrackNode*>(track->getEngineNode());
    EXPECT_EQ(node->deviceChain(), parts[0]->engineNodeIfCreated());
    EXPECT_EQ(node->mixer(), parts[1]->engineNodeIfCreated());
    EXPECT_NE(dynamic_cast<kvl::mirror::TrackMixerModuleNode*>(node->mixer()), nullptr);
    EXPECT_EQ(node->getOutport(0), node->mixer()->getOutport(0));
    EXPECT_NE(parts[2]->engineNodeIfCreated(), nullptr);
    EXPECT_EQ(node->noteObserver(), parts[3]->engineNodeIfCreated());
    EXPECT_NE(dynamic_cast<kvl::mirror::NoteObserverAtomNode*>(node->noteObserver()), nullptr);
}

} // namespace
} // namespace model::test::tracks
