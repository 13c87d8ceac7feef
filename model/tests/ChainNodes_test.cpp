// The nodes that device chains, mixers, sends, MIDI parameter containers and preview note players
// make: built from the model's current state, and kept in step by the hooks through the queue.

#include "HookBench.h"

#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/MidiParameterContainer.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/TrackMixerModule.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/SendModuleNode.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/device/DeviceNode.h"

#include <gtest/gtest.h>

namespace model::test::chain_nodes {
namespace {

using kvl::mirror::DeviceChainNode;

// The chain's node copies the playback list that exists when it is first requested, and later
// edits to the model show in it once the bench commits them.
TEST(ChainNodes, AChainsNodeRunsItsPlaybackDevicesAndHearsItsSettings)
{
    HookBench bench;
    auto chain = bench.make<kvl::core::DeviceChain>();
    auto first = bench.make<kvl::core::NativeDevice>();
    chain->insertDevice(first.get(), 0);
    chain->insertPlaybackDevice(first.get(), 0);
    auto* node = dynamic_cast<DeviceChainNode*>(chain->getEngineNode());
    ASSERT_NE(node, nullptr);
    // No commit comes before this check: the device was listed before the node was built, so the
    // count of 1 comes from construction alone.
    EXPECT_EQ(node->deviceCount(), 1u);
    EXPECT_EQ(node->deviceAt(0), first->engineNodeIfCreated());

    // The two lists get different orders on purpose: the second device goes to index 1 of the
    // devices but index 0 of the playback devices. Finding its node at 0 after the commit shows
    // that the node follows the playback order.
    auto second = bench.make<kvl::core::NativeDevice>();
    chain->insertDevice(second.get(), 1);
    chain->insertPlaybackDevice(second.get(), 0);
    chain->applyPositionOfFirstInstrument(1);
    bench.commit();
    ASSERT_EQ(node->deviceCount(), 2u);
    EXPECT_EQ(node->deviceAt(0), second->engineNodeIfCreated());
    EXPECT_EQ(node->positionOfFirstInstrument(), 1);
    // Only the playback list is emptied here; neither device is removed from the chain's device
    // list.
    chain->clearPlaybackDevices();
    bench.commit();
    EXPECT_EQ(node->deviceCount(), 0u);
    // Back in the list, which the chain's node deletes with itself.
    chain->insertPlaybackDevice(first.get(), 0);
    chain->insertPlaybackDevice(second.get(), 1);
    bench.commit();
    EXPECT_EQ(node->deviceCount(), 2u);
}

TEST(ChainNodes, MixersAndSendsGetTheirNodes)
{
    HookBench bench;
    auto mixer = bench.make<kvl::core::TrackMixerModule>();
    auto send = bench.make<kvl::core::SendModule>();
    // The send is inserted before the mixer's node is requested, so the node must pick it up while
    // being built, without a commit.
    mixer->insertSend(send.get(), 0);
    auto* node = dynamic_cast<kvl::mirror::TrackMixerModuleNode*>(mixer->getEngineNode());
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->sendCount(), 1u);
    EXPECT_EQ(node->sendAt(0), send->engineNodeIfCreated());

    auto chainMixer = bench.make<kvl::core::DeviceChainMixerModule>();
    // The cast gives null both for a missing node and for one of another class, so this single
    // check covers both.
    EXPECT_NE(dynamic_cast<kvl::mirror::DeviceChainMixerModuleNode*>(chainMixer->getEngineNode()), nullptr);
}

TEST(ChainNodes, PreviewNotesAndMidiParametersGetTheirNodes)
{
    HookBench bench;
    auto player = bench.make<kvl::core::PreviewNotePlayer>();
    auto* node = dynamic_cast<kvl::mirror::PreviewNotePlayerNode*>(player->getEngineNode());
    ASSERT_NE(node, nullptr);
    // Both calls come after the node exists, so they reach it through the commit. They arrive in
    // call order, which puts the pan change at entry 1. -0.25 is exact in binary, so comparing
    // with equality is sound.
    player->doStartPlayingNote(60, 0.5f);
    player->doUpdateNotePan(60, -0.25f);
    bench.commit();
    ASSERT_EQ(node->output().count(), 2);
    EXPECT_EQ(node->output()[1].kind, 4);
    EXPECT_EQ(node->output()[1].value, -0.25f);

    auto container = bench.make<kvl::core::MidiParameterContainer>();
    EXPECT_NE(dynamic_cast<kvl::mirror::MidiParameterContainerNode*>(container->getEngineNode()), nullptr);
}

} // namespace
} // namespace model::test::chain_nodes
