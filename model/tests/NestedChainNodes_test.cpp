// The nodes that nested chains, parallel layer containers, chain slots and drum pads make: built
// from the model's current state, and kept in step by the hooks through the queue.

#include "HookBench.h"

#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/DrumPads.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NestedDeviceChainSlot.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/ParallelNestedDeviceChainContainer.h"
#include "kavel_core/PreviewNotePlayer.h"

#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/DrumPadsNode.h"
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/chains/NestedDeviceChainSlotNode.h"

#include <gtest/gtest.h>

#include <vector>

namespace model::test::nested_chain_nodes {
namespace {

using base::core::SmartPtr;
using kvl::core::NestedDeviceChain;
using kvl::mirror::NestedDeviceChainNode;
using ChokeEntry = kvl::mirror::DrumPadsNode::ChokeEntry;

// Makes an active nested chain with an empty device chain of its own, playing `key`. Without
// `withMixer` no mixer is set, which the container test expects to see as a null mixer on the
// node.
SmartPtr<NestedDeviceChain> layer(HookBench& bench, std::int32_t key, bool withMixer)
{
    auto chain = bench.make<NestedDeviceChain>();
    chain->setDeviceChain(bench.make<kvl::core::DeviceChain>().get());
    if (withMixer)
        chain->setMixer(bench.make<kvl::core::DeviceChainMixerModule>().get());
    chain->applyPlayNote(key);
    chain->applyActive(true); // a new object's fields start cleared
    return chain;
}

SmartPtr<kvl::core::DrumChoke> choke(std::int32_t source, std::int32_t destination)
{
    auto made = kvl::core::DrumChoke::newInstance();
    made->applySrcKey(source);
    made->applyDstKey(destination);
    return made;
}

std::vector<ChokeEntry> tableOf(const kvl::mirror::DrumPadsNode& node)
{
    // The two pointers mark the begin and end of the node's table, so a count of 0 gives an empty
    // vector. The copy stays valid when the node takes a new table.
    return {node.chokes(), node.chokes() + node.chokeCount()};
}

TEST(NestedChainNodes, AContainersNodeHoldsItsLayersWithTheirChainsAndMixers)
{
    HookBench bench;
    auto container = bench.make<kvl::core::ParallelNestedDeviceChainContainer>();
    std::vector<SmartPtr<NestedDeviceChain>> layers;
    for (std::int32_t i = 0; i < 3; ++i) {
        // The layers differ on purpose: keys 60, 61 and 62, and a mixer on the middle one only, so
        // a mixed-up order would show.
        layers.push_back(layer(bench, 60 + i, i == 1));
        container->insertNestedDeviceChain(layers.back().get(), i);
    }
    // Changed before the node exists, so this value must arrive by way of the node's creation and
    // not through a queued command.
    layers[2]->applyActive(false);
    auto* node =
        dynamic_cast<kvl::mirror::ParallelNestedDeviceChainContainerNode*>(container->getEngineNode());
    ASSERT_NE(node, nullptr);
    // Guards the chainAt() calls below, which go up to index 2.
    ASSERT_EQ(node->chainCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        NestedDeviceChainNode* chain = node->chainAt(i);
        // The container's node must refer to the very node that the layer itself holds, not to a
        // second one for the same layer.
        EXPECT_EQ(chain, layers[i]->engineNodeIfCreated());
        EXPECT_EQ(chain->chain(), layers[i]->getDeviceChain()->engineNodeIfCreated());
        EXPECT_EQ(chain->mixer() != nullptr, i == 1);
        EXPECT_EQ(chain->playNote(), 60 + std::int32_t(i));
        EXPECT_EQ(chain->isOn(), i != 2);
    }

    // The hooks reach the nodes through the queue.
    layers[0]->applyPlayNote(36);
    layers[0]->applyActive(false);
    layers[0]->applyIsForDrums(true);
    layers[0]->applyCompensationLatencyInSamples(64);
    // Takes out the middle layer, so layers 0 and 2 remain and index 0 below still means the layer
    // just changed.
    container->removeNestedDeviceChain(layers[1].get(), 1);
    // One commit carries the four changes of layer 0 and the removal.
    bench.commit();
    EXPECT_EQ(node->chainAt(0)->playNote(), 36);
    EXPECT_FALSE(node->chainAt(0)->isOn());
    EXPECT_TRUE(node->chainAt(0)->isForDrums());
    // The latency came with the chain's input lines.
    EXPECT_EQ(node->chainAt(0)->chain()->audioInputDelay().delay(), 64);
    EXPECT_EQ(node->chainAt(0)->chain()->noteInputDelay().delay(), 64);
    EXPECT_EQ(node->chainCount(), 2u);
    bench.queue.runModelActions();
}

TEST(NestedChainNodes, ASlotsNodeFollowsItsChain)
{
    HookBench bench;
    auto slot = bench.make<kvl::core::NestedDeviceChainSlot>();
    auto first = layer(bench, 60, false);
    slot->setNestedDeviceChain(first.get());
    auto* node = dynamic_cast<kvl::mirror::NestedDeviceChainSlotNode*>(slot->getEngineNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->chain(), first->engineNodeIfCreated());
    // The slot has something to run only while it holds a chain; after the chain is set to null
    // below, the function is none.
    EXPECT_FALSE(node->processFunction().isNone());

    // Has the same key as the first, so only the node's identity tells the two apart. The first
    // stays alive through its local reference while the slot switches over.
    auto second = layer(bench, 60, true);
    slot->setNestedDeviceChain(second.get());
    bench.commit();
    EXPECT_EQ(node->chain(), second->engineNodeIfCreated());
    // An empty slot is a valid state: its node stays and only lets go of the chain.
    slot->setNestedDeviceChain(nullptr);
    bench.commit();
    EXPECT_EQ(node->chain(), nullptr);
    EXPECT_TRUE(node->processFunction().isNone());
    bench.queue.runModelActions();
}

TEST(NestedChainNodes, DrumPadsGetTheirChokeTableAndNotePartsAtCreationAndAfterChanges)
{
    HookBench bench;
    auto pads = bench.make<kvl::core::DrumPads>();
    // The player and the observer are set before the node is requested, so they belong to what its
    // creation has to pick up.
    pads->setPreviewNotePlayer(bench.make<kvl::core::PreviewNotePlayer>().get());
    pads->setNoteObserver(bench.make<kvl::core::NoteObserverAtom>().get());
    std::vector<SmartPtr<NestedDeviceChain>> chains;
    for (const std::int32_t key : {36, 38}) {
        chains.push_back(layer(bench, key, true));
        chains.back()->applyIsForDrums(true);
        // Inserting at the current count appends: key 36 gets index 0 and key 38 index 1.
        pads->insertNestedDeviceChain(chains.back().get(), pads->nestedDeviceChainsCount());
    }
    // Inserted with the higher source key first, because the node's table is expected in key order
    // and not in the model's: (42, 46), (36, 38) becomes (36, 38), (42, 46).
    pads->insertChoke(choke(42, 46).get(), 0);
    pads->insertChoke(choke(36, 38).get(), 1);
    auto* node = dynamic_cast<kvl::mirror::DrumPadsNode*>(pads->getEngineNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->chainCount(), 2u);
    EXPECT_TRUE(node->chainAt(1)->isForDrums());
    EXPECT_EQ(node->chainAt(1)->playNote(), 38);
    EXPECT_EQ(tableOf(*node), (std::vector<ChokeEntry>{{36, 38}, {42, 46}}));
    // The player's node must hang under the pads' node, not merely exist.
    EXPECT_EQ(pads->getPreviewNotePlayer()->engineNodeIfCreated()->parent(), node);

    // Last in the model, at index 2, yet expected in the middle of the table, since source key 38
    // lies between 36 and 42.
    pads->insertChoke(choke(38, 36).get(), 2);
    bench.commit();
    EXPECT_EQ(tableOf(*node), (std::vector<ChokeEntry>{{36, 38}, {38, 36}, {42, 46}}));
    bench.queue.runModelActions(); // frees the table the node gave back
    // Clearing the chokes must reach the node as an empty table, not leave the last one in force.
    pads->clearChokes();
    bench.commit();
    EXPECT_EQ(node->chokeCount(), 0);
    // Runs after the commit, so that whatever the node handed back for the last change is dealt
    // with while the bench still exists.
    bench.queue.runModelActions();
}

} // namespace
} // namespace model::test::nested_chain_nodes
