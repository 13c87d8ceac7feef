// Edits while a document plays: the nodes of replaced objects are swapped out on the audio thread
// and come back to the model thread to be deleted, so the slices never touch a deleted node (run
// under AddressSanitizer), and the sound goes on through the new objects' nodes.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SyntheticDocument.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/player/PlayerFixture.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"
#include "engine/mirror/plugins/PluginDeviceContentsNode.h"
#include "engine/mirror/plugins/PluginDeviceNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/Atom.h"
#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NoteEventTimeline.h"
#include "kavel_core/PluginDevice.h"
#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/TemporalEvent.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;

// What `take` answers of a document of `size` built apart (no nodes), kept as it leaves that
// document through `release`: the same parts as the playing document's, new to the engine.
template <class T, class Take, class Release>
SmartPtr<T> partOf(const DocumentSize& size, Take take, Release release)
{
    SmartPtr<KavelDocument> donor = syntheticDocument(size);
    SmartPtr<T> part(take(*donor));
    release(*donor);
    return part;
}

Track& firstTrack(KavelDocument& document)
{
    return *static_cast<Track*>(document.getTrackGroup()->ownedMainTrackAt(0));
}

// A document whose first track plays its instrument's clip (eight notes a quarter beat apart from
// beat 0 at 120 bpm), its root run slice by slice on this thread, the model's changes posted to the
// bench's queue as the engine's document manager posts them.
struct PlayingDocument
{
    // `prepare` sees the document before any node is made.
    explicit PlayingDocument(const DocumentSize& size,
                             const std::function<void(PlayingDocument&)>& prepare = {})
    {
        document = syntheticDocument(size);
        document->setEngineContext(&bench.context);
        if (prepare)
            prepare(*this);
        track()->applyActive(true);
        track()->applyIsArrangementActive(true);
        model = std::make_unique<DocumentNodeModel>(*document);
        root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), *model);
        document->adoptEngineNodeForTesting(root.get());
        root->installRunOrders();
        root->transport()->startPlayback();
        context.frames = 32;
        context.sampleRate = 48000;
        context.rateReciprocal = 1.0 / 48000;
    }

    ~PlayingDocument()
    {
        // As the engine closes a document once its device has stopped: the root's node goes back
        // through the queue, which then deletes the document and every node.
        bench.queue.setApplyAtOnce();
        static_cast<void>(root.release());
        document = nullptr;
        bench.queue.commitBatch();
        EXPECT_EQ(bench.queue.removedComponentCount(), 0);
    }

    Track* track() const
    {
        TrackGroup* group = document->getTrackGroup();
        return group ? static_cast<Track*>(group->ownedMainTrackAt(0)) : nullptr;
    }

    // Runs `slices` slices (the committed batches first, as the engine does) and answers the peak
    // of the first track's output over them; a sample that is not finite fails the test. With
    // `modelInSlice`, the model thread's update cycle runs between each drain and its slice, where
    // the engine's model thread may run it.
    float play(std::int32_t slices, bool modelInSlice = false)
    {
        float peak = 0;
        for (std::int32_t slice = 0; slice < slices; ++slice) {
            {
                // The audio thread's part: applying the batches allocates nothing either.
                engine::testsupport::AllocationTrap trap;
                bench.queue.drainBatches();
                EXPECT_EQ(trap.allocations(), 0)
                    << "applying the batches, slice " << slice << ": " << trap.report();
            }
            if (modelInSlice)
                bench.queue.runModelActions();
            {
                engine::testsupport::AllocationTrap trap;
                root->processBlock(context);
                EXPECT_TRUE(!trapSlices || trap.allocations() == 0)
                    << "slice " << slice << ": " << trap.report();
            }
            auto* node =
                dynamic_cast<kvl::mirror::TrackNode*>(track() ? track()->engineNodeIfCreated() : nullptr);
            const engine::AudioBuffer* buffer =
                node ? engine::resolvedAudioBuffer(node->getOutport(0)) : nullptr;
            for (std::int32_t i = 0; buffer && i < context.frames * buffer->channels; ++i) {
                const float v = buffer->data()[buffer->stride == 0 ? i % buffer->channels : i];
                EXPECT_TRUE(std::isfinite(v)) << "slice " << slice;
                peak = std::max(peak, std::fabs(v));
            }
        }
        return peak;
    }

    // The model thread's part after an edit: the batch goes to the audio thread, which applies it
    // at the start of a slice; what it let go of comes back at the start of the next one and is
    // deleted by the update cycle in that slice.
    void commit()
    {
        bench.queue.commitBatch();
        play(2, true);
    }

    // Whether the slices must allocate nothing: a media manager without its threads (`media`) runs
    // its jobs inside the slice that posts them.
    bool trapSlices = true;
    engine::MediaManager media; // the samples' media items, once the context is given it
    HookBench bench;
    SmartPtr<KavelDocument> document;
    std::unique_ptr<DocumentNodeModel> model;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
    engine::BlockContext context;
};

// The first track's mixer and then its device chain are replaced by copies while the clip plays:
// the track node swaps the copies' nodes in, the notes after each replacement sound through them,
// and the replaced objects with their nodes are deleted once the audio thread let go of them.
TEST(LiveEdits, ATrackSoundsOnThroughAReplacedMixerAndChain)
{
    const DocumentSize size{.tracks = 1, .clips = 1, .notes = 8, .instrument = true};
    PlayingDocument playing(size);
    Track& track = *playing.track();
    auto* node = static_cast<kvl::mirror::TrackNode*>(track.engineNodeIfCreated());
    EXPECT_GT(playing.play(300), 0.05f) << "the first notes";

    SmartPtr<TrackMixerModule> mixer = partOf<TrackMixerModule>(
        size, [](KavelDocument& d) { return firstTrack(d).getMixer(); },
        [](KavelDocument& d) { firstTrack(d).setMixer(nullptr); });
    track.setMixer(mixer.get());
    playing.commit();
    ASSERT_EQ(node->mixer(), mixer->engineNodeIfCreated());
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    EXPECT_GT(playing.play(300), 0.05f) << "through the new mixer";

    SmartPtr<DeviceChain> chain = partOf<DeviceChain>(
        size, [](KavelDocument& d) { return firstTrack(d).getDeviceChain(); },
        [](KavelDocument& d) { firstTrack(d).setDeviceChain(nullptr); });
    track.setDeviceChain(chain.get());
    playing.commit();
    ASSERT_EQ(node->deviceChain(), chain->engineNodeIfCreated());
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    EXPECT_GT(playing.play(450), 0.05f) << "through the new chain";

    // A device listed in the chain's devices but not played has a node that no node holds: it goes
    // with the chain (LeakSanitizer sees it otherwise).
    SmartPtr<Device> spare = partOf<Device>(
        size, [](KavelDocument& d) { return firstTrack(d).getDeviceChain()->deviceAt(0); },
        [](KavelDocument& d) {
            DeviceChain& donor = *firstTrack(d).getDeviceChain();
            donor.removePlaybackDevice(nullptr, 0, false);
            donor.removeDevice(nullptr, 0, false);
        });
    chain->insertDevice(spare.get(), chain->devicesCount());
    ASSERT_TRUE(spare->engineNodeIfCreated());
    spare = nullptr;

    // Taken away, the chain leaves the summed input to the mixer; the track goes on, silent.
    track.setDeviceChain(nullptr);
    chain = nullptr;
    playing.commit();
    EXPECT_EQ(node->deviceChain(), nullptr);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    EXPECT_EQ(playing.play(100), 0.0f);
}

// A playing document of two tracks with an instrument each: the first track's chain, the second's,
// and the device the first starts with.
struct TwoChains
{
    const DocumentSize size{.tracks = 2, .clips = 1, .notes = 8, .instrument = true};
    PlayingDocument playing{size};
    Track& track = *playing.track();
    DeviceChain& first = *track.getDeviceChain();
    DeviceChain& second =
        *static_cast<Track*>(playing.document->getTrackGroup()->ownedMainTrackAt(1))->getDeviceChain();
    SmartPtr<Device> device{first.devicesCount() > 0 ? first.deviceAt(0) : nullptr};
};

// A device moved into another chain's devices while its first chain still plays it: its node changes
// hands with it, so the first chain, replaced, leaves the node to the second one (which deletes it
// with itself: LeakSanitizer and AddressSanitizer see either fault).
TEST(LiveEdits, AMovedDevicesNodeGoesWithTheChainThatOwnsIt)
{
    TwoChains two;
    auto& [size, playing, track, first, second, device] = two;
    ASSERT_TRUE(device);
    auto* firstNode = static_cast<kvl::mirror::DeviceChainNode*>(first.engineNodeIfCreated());
    auto* secondNode = static_cast<kvl::mirror::DeviceChainNode*>(second.engineNodeIfCreated());
    kvl::mirror::EngineObjectNode* deviceNode = device->engineNodeIfCreated();
    ASSERT_TRUE(firstNode && secondNode && deviceNode);
    EXPECT_TRUE(firstNode->ownsDevice(deviceNode));
    EXPECT_GT(playing.play(300), 0.05f) << "the first notes";

    first.removeDevice(device.get(), 0, false);
    second.insertDevice(device.get(), second.devicesCount());
    playing.commit();
    EXPECT_FALSE(firstNode->ownsDevice(deviceNode));
    EXPECT_TRUE(secondNode->ownsDevice(deviceNode));
    EXPECT_GT(playing.play(300), 0.05f) << "the first chain still plays the device";

    SmartPtr<DeviceChain> chain = partOf<DeviceChain>(
        size, [](KavelDocument& d) { return firstTrack(d).getDeviceChain(); },
        [](KavelDocument& d) { firstTrack(d).setDeviceChain(nullptr); });
    track.setDeviceChain(chain.get());
    playing.commit();
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    EXPECT_GT(playing.play(300), 0.05f) << "through the new chain";
    EXPECT_EQ(device->engineNodeIfCreated(), deviceNode);
    EXPECT_TRUE(secondNode->ownsDevice(deviceNode));
}

// A device that left its first chain's devices for a second chain while the first still plays it;
// the first chain replaced, so that only its removed object holds the device, then the device
// deleted from the second chain, whose node is told to let go of it in a batch committed after the
// first chain's. The update cycle deletes the first chain (and with it the device's object) before
// the audio thread has applied that batch: the device's node waits for it (AddressSanitizer sees a
// node deleted before the batch that names it).
TEST(LiveEdits, ADevicesNodeOutlivesTheBatchesThatNameItWhenARemovedChainHeldItLast)
{
    TwoChains two;
    auto& [size, playing, track, first, second, device] = two;
    ASSERT_TRUE(device);
    first.removeDevice(device.get(), 0, false);
    second.insertDevice(device.get(), second.devicesCount());
    second.insertPlaybackDevice(device.get(), second.playbackDevicesCount());
    playing.commit();
    playing.play(100);

    SmartPtr<DeviceChain> chain = partOf<DeviceChain>(
        size, [](KavelDocument& d) { return firstTrack(d).getDeviceChain(); },
        [](KavelDocument& d) { firstTrack(d).setDeviceChain(nullptr); });
    track.setDeviceChain(chain.get());
    auto& queue = playing.bench.queue;
    queue.commitBatch();
    // The audio thread applies the batch and hands the first chain's node back; the model thread
    // has not deleted it yet.
    playing.play(2);
    ASSERT_EQ(queue.removedComponentCount(), 1);

    second.removePlaybackDevice(device.get(), second.playbackDevicesCount() - 1, false);
    second.removeDevice(device.get(), second.devicesCount() - 1, true);
    device = nullptr;
    queue.commitBatch();
    queue.runModelActions();
    EXPECT_EQ(queue.removedComponentCount(), 0);
    EXPECT_GT(queue.lateOrphanCount(), 0u);
    EXPECT_GT(playing.play(300, true), 0.05f) << "through the new chain";
    EXPECT_EQ(queue.lateOrphanCount(), 0u);
}

// A device whose nested chains' mixers follow their track's mute (as the engine binds them once
// their nodes exist), moved to the first track while the document plays, and its old track deleted
// then: in the batch that moves it each mixer follows the first track's mute, so none reads the old
// track's mixer once it is freed.
TEST(LiveEdits, AMovedDevicesChainMixersFollowTheirNewTracksMute)
{
    PlayingDocument playing(
        {.tracks = 2, .clips = 2, .notes = 8, .instrument = true}, [](PlayingDocument& p) {
            ObjectMaker maker;
            auto* second = static_cast<Track*>(p.document->getTrackGroup()->ownedMainTrackAt(1));
            maker.addNestedChainsDevice(*second->getDeviceChain());
        });
    TrackGroup& group = *playing.document->getTrackGroup();
    auto* second = static_cast<Track*>(group.ownedMainTrackAt(1));
    DeviceChain& from = *second->getDeviceChain();
    SmartPtr<Device> device(from.deviceAt(from.devicesCount() - 1));
    std::vector<std::pair<DeviceChainMixerModule*, kvl::mirror::DeviceChainMixerModuleNode*>> mixers;
    for (olvest::core::ModelObject* object : graphObjects(device.get()))
        if (auto* mixer = dynamic_cast<DeviceChainMixerModule*>(object))
            if (auto* node =
                    dynamic_cast<kvl::mirror::DeviceChainMixerModuleNode*>(mixer->engineNodeIfCreated()))
                mixers.emplace_back(mixer, node);
    ASSERT_FALSE(mixers.empty());
    const auto muteOf = [](Track& track) {
        return static_cast<kvl::mirror::MixerModuleNode*>(track.getMixer()->engineNodeIfCreated())
            ->muteSource();
    };
    for (const auto& [mixer, node] : mixers)
        mixer->bindToTrack(second);
    playing.commit();
    for (const auto& [mixer, node] : mixers)
        ASSERT_EQ(node->trackMute(), muteOf(*second));

    from.removeDevice(device.get(), from.devicesCount() - 1, false);
    DeviceChain& to = *playing.track()->getDeviceChain();
    to.insertDevice(device.get(), to.devicesCount());
    playing.commit();
    for (const auto& [mixer, node] : mixers)
        EXPECT_EQ(node->trackMute(), muteOf(*playing.track()));

    group.removeOwnedMainTrack(second, 1, true);
    playing.commit();
    playing.play(50, true);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
}

// The root's track group cleared while the document plays: its node leaves the root's run order in
// the batch that removes it, and comes back to be deleted after that; a copy set later runs in its
// place and plays the clip again.
TEST(LiveEdits, TheRootsTrackGroupIsClearedAndReplacedWhilePlaying)
{
    const DocumentSize size{.tracks = 2, .clips = 2, .notes = 8, .instrument = true};
    PlayingDocument playing(size);
    SmartPtr<TrackGroup> copy = partOf<TrackGroup>(
        size, [](KavelDocument& d) { return d.getTrackGroup(); },
        [](KavelDocument& d) { d.setTrackGroup(nullptr); });
    EXPECT_GT(playing.play(100), 0.05f);

    playing.document->setTrackGroup(nullptr);
    playing.commit();
    EXPECT_EQ(playing.root->mainTrackGroup(), nullptr);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    playing.play(50);

    playing.root->transport()->stopPlayback();
    playing.root->transport()->startPlayback();
    playing.document->setTrackGroup(copy.get());
    playing.commit();
    ASSERT_NE(playing.root->mainTrackGroup(), nullptr);
    EXPECT_EQ(playing.root->mainTrackGroup(), copy->engineNodeIfCreated());
    EXPECT_GT(playing.play(300), 0.05f) << "the copy's first track plays the clip";
}

// In the document with every engine class: the plug-in device, whose plug-in is not there, gets a
// plug-in device node around a contents node that stays silent, with its parameter's node, every
// atom's processor is built (none reports what it cannot do), and the document plays; a nested
// chain's mixer and chain are replaced while it does.
TEST(LiveEdits, ADocumentWithAPlugInDevicePlaysAndItsNestedChainsTakeNewParts)
{
    const DocumentSize size{.tracks = 3, .clips = 6, .notes = 24, .everyClass = true};
    testing::internal::CaptureStderr();
    PlayingDocument playing(size);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("No engine node for class kavel_core.plugin_device_contents"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Not implemented"), std::string::npos) << said;

    PluginDevice* plugin = nullptr;
    std::vector<NestedDeviceChain*> nested;
    for (olvest::core::ModelObject* object : graphObjects(playing.document.get())) {
        if (auto* device = dynamic_cast<PluginDevice*>(object))
            plugin = device;
        if (auto* chain = dynamic_cast<NestedDeviceChain*>(object))
            nested.push_back(chain);
    }
    ASSERT_TRUE(plugin);
    auto* device = dynamic_cast<kvl::mirror::PluginDeviceNode*>(plugin->engineNodeIfCreated());
    ASSERT_TRUE(device);
    auto* contents = dynamic_cast<kvl::mirror::PluginDeviceContentsNode*>(device->contents());
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->audioContext(), nullptr);
    // Its parameter atom's node is the contents node's parameter 0.
    auto* parameter = dynamic_cast<kvl::mirror::PluginDeviceParameterAtomNode*>(contents->parameter(0));
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->contents(), contents);
    EXPECT_EQ(parameter->parameterIndex(), 0);
    playing.play(200);

    // The same document built apart gives the new parts, chain by chain.
    SmartPtr<KavelDocument> donor = syntheticDocument(size);
    std::vector<NestedDeviceChain*> donors;
    for (olvest::core::ModelObject* object : graphObjects(donor.get()))
        if (auto* chain = dynamic_cast<NestedDeviceChain*>(object))
            donors.push_back(chain);
    ASSERT_FALSE(nested.empty());
    ASSERT_EQ(donors.size(), nested.size());
    std::int32_t replaced = 0;
    for (std::size_t i = 0; i < nested.size(); ++i) {
        NestedDeviceChain* chain = nested[i];
        if (!chain->engineNodeIfCreated() || !donors[i]->getMixer() || !donors[i]->getDeviceChain())
            continue;
        ++replaced;
        auto* node = static_cast<kvl::mirror::NestedDeviceChainNode*>(chain->engineNodeIfCreated());
        SmartPtr<DeviceChainMixerModule> mixer(donors[i]->getMixer());
        SmartPtr<DeviceChain> devices(donors[i]->getDeviceChain());
        donors[i]->setMixer(nullptr);
        donors[i]->setDeviceChain(nullptr);
        chain->setMixer(mixer.get());
        chain->setDeviceChain(devices.get());
        playing.commit();
        EXPECT_EQ(node->mixer(), mixer->engineNodeIfCreated());
        EXPECT_EQ(node->chain(), devices->engineNodeIfCreated());
        playing.play(50);
    }
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
}

// The document with every engine class, every track playing its instrument: every atom of the
// common module whose node can run (its processors have a routine, its required inports are
// connected) runs them, the device that holds one atom of every class included, and none
// allocates. Counted by the atoms' nodes: every processor class built runs at least one slice,
// but for the few that never run by design (each with its reason) and those the device does not
// yet wire (printed).
TEST(LiveEdits, EveryAtomOfTheEveryClassDocumentThatCanRunRuns)
{
    const DocumentSize size{.tracks = 2,
                            .clips = 2,
                            .notes = 8,
                            .instrument = true,
                            .instrumentOnEveryTrack = true,
                            .everyClass = true};
    testing::internal::CaptureStderr();
    PlayingDocument playing(size);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Not implemented"), std::string::npos) << said;

    struct Counted
    {
        kvl::mirror::AbstractAtomNode* node;
        std::string processor;
        bool runs;
    };
    std::vector<Counted> atoms;
    for (olvest::core::ModelObject* object : graphObjects(playing.document.get())) {
        auto* atom = dynamic_cast<kvl::core::Atom*>(object);
        auto* node =
            atom ? dynamic_cast<kvl::mirror::AbstractAtomNode*>(atom->engineNodeIfCreated()) : nullptr;
        if (!node || node->processorCount() == 0 ||
            object->getDefinition()->getModule()->getName().toUtf8() != "kavel_common_atoms")
            continue;
        node->countSlices();
        atoms.push_back({node, engine::demangledTypeName(typeid(*node->processor(0))).toUtf8(),
                         !node->processFunction().isNone()});
    }
    playing.play(100);

    std::map<std::string, std::int64_t> ran; // slices, by processor class
    std::string idle;
    for (const Counted& atom : atoms) {
        std::int64_t& slices = ran[atom.processor];
        slices = std::max(slices, atom.node->slicesRun());
        if (atom.runs && atom.node->slicesRun() == 0)
            idle += " " + atom.processor;
    }
    EXPECT_EQ(idle, "") << "nodes that can run and ran no slice";

    // The processor classes that never run by design, each with its reason.
    const std::map<std::string, const char*> neverRuns = {
        // No transfer curve of its own: its outport carries a constant gain of 1.
        {"engine::GateGainComputerAtomProcessor", "a constant gain of 1"},
        // The continuous and discrete lookup tables hold the snapshot and wrap mode only; the indexed
        // one reads them per slice.
        {"engine::ContinuousLookupTableAtomProcessor", "no routine"},
        {"engine::DiscreteLookupTableAtomProcessor", "no routine"},
        // The sample recorder's processor only has ports.
        {"kvl::mirror::SampleRecorderProcessor", "never called per slice"},
    };
    std::string never;
    for (const auto& [processor, slices] : ran)
        if (slices == 0 && !neverRuns.count(processor))
            never += " " + processor;
    EXPECT_EQ(never, "") << "processor classes built and never run";
    for (const auto& [processor, reason] : neverRuns) {
        EXPECT_TRUE(ran.count(processor)) << processor << " is built";
        EXPECT_EQ(ran[processor], 0) << processor << ": " << reason;
    }
    EXPECT_GT(ran.size(), 100u) << "the device holds an atom of every class";
}

// A clip removed while its notes play: the batch that removes it makes the sequencers let go of
// every timeline inside it as the audio thread applies it, before any of it goes back to the model
// thread to be deleted (which then touches no sequencer the audio thread runs).
TEST(LiveEdits, ARemovedClipsTimelinesLoseTheirSequencersWithTheBatch)
{
    PlayingDocument playing({.tracks = 1, .clips = 1, .notes = 8, .instrument = true});
    NoteClipEventTimeline& clips = *playing.track()->getTimeline()->getClipTimeline();
    TemporalEvent* clip = clips.eventAt(0);
    std::vector<kvl::mirror::EventTimelineNode*> timelines;
    for (olvest::core::ModelObject* object : graphObjects(clip))
        if (auto* engineObject = dynamic_cast<EngineObject*>(object))
            if (auto* timeline =
                    dynamic_cast<kvl::mirror::EventTimelineNode*>(engineObject->engineNodeIfCreated()))
                timelines.push_back(timeline);
    const auto attached = [&] {
        std::int32_t count = 0;
        for (kvl::mirror::EventTimelineNode* timeline : timelines)
            for (engine::EventSequencerProcessor* sequencer : timeline->sequencerSlots())
                count += sequencer ? 1 : 0;
        return count;
    };
    EXPECT_GT(playing.play(200), 0.05f);
    ASSERT_GT(attached(), 0) << "the lane chain plays the clip's notes";

    clips.removeEvent(clip, 0);
    playing.bench.queue.commitBatch();
    playing.bench.queue.drainBatches();
    EXPECT_EQ(attached(), 0);
    playing.play(2);
    playing.bench.queue.runModelActions();
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    playing.play(100);
}

// A sounding note, and then the clip that holds the sounding notes, removed while the clip plays, with
// the model thread's update cycle run in the middle of every slice: the sequencers end the notes in
// the slice after the batch, reading the removed events, which therefore come back to be deleted
// only once that slice has run.
TEST(LiveEdits, RemovedSoundingNotesAreDeletedOnlyAfterTheSliceThatEndsThem)
{
    PlayingDocument playing({.tracks = 1, .clips = 1, .notes = 8, .instrument = true});
    NoteClipEventTimeline& clips = *playing.track()->getTimeline()->getClipTimeline();
    auto* clip = static_cast<InstrumentNoteClipEvent*>(clips.eventAt(0));
    NoteEventTimeline& notes =
        *static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline())->getNoteTimeline();
    EXPECT_GT(playing.play(40, true), 0.05f) << "the first note sounds";

    notes.removeEvent(notes.eventAt(0), 0);
    playing.bench.queue.commitBatch();
    playing.play(1, true);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 1) << "kept through the slice after its batch";
    playing.play(200, true);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);

    EXPECT_GT(playing.play(40, true), 0.05f) << "a later note sounds";
    clips.removeEvent(clip, 0);
    playing.bench.queue.commitBatch();
    playing.play(100, true);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
}

// An audio clip whose stretched note plays a sample (its player reads the note's warp markers at every
// grain) removed while it sounds, the model thread's update cycle running inside every slice: the
// player lets go of the note before the note is deleted, and the track falls silent.
TEST(LiveEdits, AnAudioClipRemovedWhileItsNotePlaysLetsItsPlayerGo)
{
    constexpr std::int32_t rate = 48000;
    engine::testing::TempFolder folder("live-edits-audio-note");
    const base::core::String file =
        engine::testing::writeFile(folder / "sine.wav", 2 * rate, 1, rate, [](std::int64_t f, std::int32_t) {
            return engine::testing::sine(440, rate, f);
        });
    ObjectMaker maker;
    SmartPtr<AudioNoteClipEvent> clip = maker.audioClip(file, 1); // stretch
    PlayingDocument playing({.tracks = 1, .users = 1}, [&](PlayingDocument& p) {
        p.bench.context.setMediaManager(&p.media);
        p.trapSlices = false;
        p.bench.context.setFormat({rate, 32});
        NoteClipEventTimeline* clips = p.track()->getTimeline()->getClipTimeline();
        clips->insertEvent(clip.get(), clips->eventsCount());
    });
    auto* node = static_cast<kvl::mirror::TrackNode*>(playing.track()->engineNodeIfCreated());
    const auto lanePeak = [&](std::int32_t slices) {
        float peak = 0;
        for (std::int32_t slice = 0; slice < slices; ++slice) {
            playing.play(1, true);
            const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(node->laneChain().getOutport(0));
            for (std::int32_t f = 0; buffer && f < playing.context.frames; ++f)
                peak = std::max(peak, std::fabs(buffer->data()[buffer->stride * f]));
        }
        return peak;
    };
    EXPECT_GT(lanePeak(600), 0.1f) << "the note sounds";

    NoteClipEventTimeline& clips = *playing.track()->getTimeline()->getClipTimeline();
    clips.removeEvent(clip.get(), 0);
    clip = nullptr;
    playing.bench.queue.commitBatch();
    lanePeak(20);
    EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    EXPECT_EQ(lanePeak(100), 0.0f);
}

// Seeded runs of edits while the clip plays: the track's mixer and chain replaced by ones new to the
// engine, notes and clips removed; every edit is committed and played through, the model thread's
// update cycle running inside every slice. Nothing may touch a
// deleted node (AddressSanitizer), every node comes back, the output stays finite.
TEST(LiveEdits, SeededEditsWhilePlaying)
{
    const DocumentSize size{.tracks = 1, .clips = 2, .notes = 8, .instrument = true};
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        PlayingDocument playing(size);
        Track& track = *playing.track();
        std::uint32_t random = seed;
        const auto next = [&random](std::uint32_t below) {
            random = random * 1664525u + 1013904223u;
            return (random >> 16) % below;
        };
        for (int step = 0; step < 12; ++step) {
            NoteClipEventTimeline& clips = *track.getTimeline()->getClipTimeline();
            switch (next(4)) {
            case 0:
                track.setMixer(partOf<TrackMixerModule>(
                                   size, [](KavelDocument& d) { return firstTrack(d).getMixer(); },
                                   [](KavelDocument& d) { firstTrack(d).setMixer(nullptr); })
                                   .get());
                break;
            case 1:
                track.setDeviceChain(partOf<DeviceChain>(
                                         size,
                                         [](KavelDocument& d) { return firstTrack(d).getDeviceChain(); },
                                         [](KavelDocument& d) { firstTrack(d).setDeviceChain(nullptr); })
                                         .get());
                break;
            case 2:
                if (clips.eventsCount() > 0) {
                    auto* clip = static_cast<InstrumentNoteClipEvent*>(clips.eventAt(0));
                    auto* content =
                        static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
                    NoteEventTimeline* notes = content ? content->getNoteTimeline() : nullptr;
                    if (notes && notes->eventsCount() > 0) {
                        const auto index = std::int32_t(next(std::uint32_t(notes->eventsCount())));
                        notes->removeEvent(notes->eventAt(index), index);
                    }
                }
                break;
            default:
                if (clips.eventsCount() > 0) {
                    const auto index = std::int32_t(next(std::uint32_t(clips.eventsCount())));
                    clips.removeEvent(clips.eventAt(index), index);
                }
                break;
            }
            playing.commit();
            playing.play(std::int32_t(next(60)), true);
        }
        EXPECT_EQ(playing.bench.queue.removedComponentCount(), 0);
    }
}

} // namespace
} // namespace model::test
