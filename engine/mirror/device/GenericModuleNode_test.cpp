#include "engine/mirror/device/GenericModuleNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/device/ProxyPortNodes.h"
#include "engine/mirror/testsupport/ModuleFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace kvl::mirror::module_test {

using engine::PortKind;
namespace message = core::line::generic_module::message;

const engine::Outport* sourceOf(AbstractAtomNode& node, std::int32_t inport, std::int32_t voice = 0)
{
    return node.processor(voice)->getInport(inport)->source();
}

TEST(GenericModuleNode, ConnectionsFitKindsOrGetOneConverter)
{
    struct Case
    {
        const char* name;
        PortKind source;
        PortKind target;
        std::int32_t sourceShift;
        std::int32_t targetShift;
        bool direct;
    };
    const Case cases[] = {
        {"same audio kind", PortKind::audioStereo, PortKind::audioStereo, 0, 0, true},
        {"plain event from note", PortKind::note, PortKind::trigger, 0, 0, true},
        {"plain event from parameter", PortKind::pointerParameter, PortKind::trigger, 0, 0, true},
        {"float event from note trigger", PortKind::noteTrigger, PortKind::floatValue, 0, 0, true},
        {"float event from int event", PortKind::intValue, PortKind::floatValue, 0, 0, false},
        {"mono into stereo", PortKind::audioMono, PortKind::audioStereo, 0, 0, false},
        {"audio at twice the rate", PortKind::audioMono, PortKind::audioMono, 0, 1, false},
        {"events at half the rate", PortKind::note, PortKind::note, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModule module;
        AbstractAtomNode& source = module.addAtom({}, {c.source}, c.sourceShift);
        AbstractAtomNode& target = module.addAtom({c.target}, {PortKind::audioMono}, c.targetShift);
        module.node.syncConnection(1, 0, 0, 0, false);
        module.finish({0, 1});
        const GenericModuleNode::Entry& entry = module.node.entry(0);
        if (c.direct) {
            EXPECT_EQ(sourceOf(target, 0), source.getOutport(0));
            EXPECT_TRUE(entry.converters.empty());
        } else {
            ASSERT_EQ(entry.converters.size(), 1u);
            EXPECT_EQ(sourceOf(target, 0), entry.converters[0].converter->getOutport(0));
            EXPECT_EQ(entry.converters[0].converter->source(), source.getOutport(0));
        }
    }
}

TEST(GenericModuleNode, OneConverterServesTwoTargetsAndRunsAfterItsSource)
{
    TestModule module;
    module.addAtom({}, {PortKind::audioMono});
    AbstractAtomNode& first = module.addAtom({PortKind::audioStereo}, {PortKind::audioMono});
    AbstractAtomNode& second = module.addAtom({PortKind::audioStereo}, {PortKind::audioMono});
    module.node.syncConnection(1, 0, 0, 0, false);
    module.node.syncConnection(2, 0, 0, 0, false);
    module.finish({0, 1, 2});
    ASSERT_EQ(module.node.entry(0).converters.size(), 1u);
    const engine::Outport* converted = module.node.entry(0).converters[0].converter->getOutport(0);
    EXPECT_EQ(sourceOf(first, 0), converted);
    EXPECT_EQ(sourceOf(second, 0), converted);
    // Three children and the converter right after its source.
    EXPECT_EQ(module.node.processListSize(), 4u);

    // The converted signal reaches the targets: mono 0.5 on both channels.
    module.node.wakeUp();
    module.level(0, 0.5f);
    module.run(1);
    const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(sourceOf(first, 0));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->channels, 2);
    EXPECT_FLOAT_EQ(buffer->data()[0], 0.5f);
    EXPECT_FLOAT_EQ(buffer->data()[1], 0.5f);
}

TEST(GenericModuleNode, RemovedConnectionDisconnectsUnlessPanelOnly)
{
    TestModule module;
    AbstractAtomNode& source = module.addAtom({}, {PortKind::audioMono});
    AbstractAtomNode& plain = module.addAtom({PortKind::audioMono}, {PortKind::audioMono});
    TestAtomNode& panel = module.addAtom({PortKind::panelOnly}, {PortKind::audioMono});
    module.node.syncConnection(1, 0, 0, 0, false);
    module.node.syncConnection(2, 0, 0, 0, false);
    module.finish({0, 1, 2});
    EXPECT_EQ(sourceOf(plain, 0), source.getOutport(0));
    // A placeholder's input is never connected by the module, nor cleared.
    EXPECT_EQ(panel.disconnects[0], 0);

    for (std::int32_t child : {1, 2}) {
        auto* arguments = new engine::Arguments;
        arguments->appendInt32(child);
        arguments->appendInt32(0);
        arguments->appendOwnedObject(new ConverterStock);
        module.node.applyAttribute(message::unconnectedConnectionInserted, arguments);
        delete arguments;
    }
    EXPECT_EQ(sourceOf(plain, 0), nullptr);
    EXPECT_EQ(panel.disconnects[0], 0);
    EXPECT_EQ(module.node.rejectedCommands(), 0);
}

// A child removed while others read it, directly or through its converter, and a removed
// proxy-out: in the batch that removes it, before the model thread frees the child and its entry,
// the readers are disconnected and the module's output forwards silence, not the proxy; a clear
// lets go of the proxies too. The slices after read none of it (the sanitizer build checks).
TEST(GenericModuleNode, ReadersOfARemovedChildLetGoInItsBatch)
{
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared" : "removed");
        TestModule module;
        TestAtomNode& source = module.addAtom({}, {PortKind::audioMono});
        TestAtomNode& direct = module.addAtom({PortKind::audioMono}, {PortKind::audioMono});
        TestAtomNode& converted = module.addAtom({PortKind::audioStereo}, {PortKind::audioMono});
        module.node.syncConnection(1, 0, 0, 0, false);
        module.node.syncConnection(2, 0, 0, 0, false);
        module.addOutputChain();
        auto* out = static_cast<ComponentNode*>(module.node.entry(4).node);
        module.finish({0, 1, 2, 3, 4});
        ASSERT_EQ(sourceOf(direct, 0), source.getOutport(0));
        ASSERT_NE(sourceOf(converted, 0), nullptr);
        ASSERT_EQ(module.node.getOutport(0)->link(), out->getOutport(0));

        std::vector<std::unique_ptr<ComponentNode>> returned;
        if (clear) {
            for (std::int32_t i = 0; i < module.node.childCount(); ++i)
                returned.emplace_back(module.node.entry(i).node);
            module.node.planRelationCleared(0);
            module.node.relationCleared(0);
        } else {
            // The source at 0, then the proxy-out (4, now 3).
            for (const auto& [child, at] : {std::pair<ComponentNode*, std::int32_t>{&source, 0}, {out, 3}}) {
                module.node.planChildRemoved(0, child, at);
                module.node.childRemoved(0, child, at);
                returned.emplace_back(child);
            }
            EXPECT_EQ(sourceOf(direct, 0), nullptr);
            EXPECT_EQ(sourceOf(converted, 0), nullptr);
        }
        EXPECT_EQ(module.node.getOutport(0)->link(), &engine::silentStereoOutport());
        EXPECT_EQ(module.node.rejectedCommands(), 0);
        // The model thread frees the entries handed back (at its next plan, here one for a
        // relation the module has not) and the nodes; the next slices run.
        module.node.planRelationCleared(1);
        returned.clear();
        module.node.wakeUp();
        module.run(2);
    }
}

TEST(GenericModuleNode, PolyphonicSourcesFanOutPerVoiceAndLeaveMonophonicTargetsOpen)
{
    TestModule module(3);
    AbstractAtomNode& source = module.addAtom({}, {PortKind::audioMono}, 0, true);
    AbstractAtomNode& poly = module.addAtom({PortKind::audioMono}, {PortKind::audioMono}, 0, true);
    AbstractAtomNode& mono = module.addAtom({PortKind::audioMono}, {PortKind::audioMono});
    AbstractAtomNode& monoSource = module.addAtom({}, {PortKind::audioMono});
    AbstractAtomNode& polyFromMono = module.addAtom({PortKind::audioMono}, {PortKind::audioMono}, 0, true);
    module.node.syncConnection(1, 0, 0, 0, false);
    module.node.syncConnection(2, 0, 0, 0, false);
    module.node.syncConnection(4, 0, 3, 0, false);
    module.finish({0, 1, 2, 3, 4});
    for (std::int32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(sourceOf(poly, 0, v), source.getVoiceOutport(0, v)) << v;
        EXPECT_EQ(sourceOf(polyFromMono, 0, v), monoSource.getOutport(0)) << v;
    }
    EXPECT_EQ(sourceOf(mono, 0), nullptr);
}

TEST(GenericModuleNode, ReconnectsAtRuntimeWithTheModelsConvertersAndAllocateNothing)
{
    TestModule module;
    AbstractAtomNode& source = module.addAtom({}, {PortKind::audioMono});
    AbstractAtomNode& target = module.addAtom({PortKind::audioStereo}, {PortKind::audioMono});
    module.finish({0, 1});
    module.node.wakeUp();
    EXPECT_EQ(sourceOf(target, 0), nullptr);
    // No converter made for the source yet: its list has no room; the first stock brings it.
    EXPECT_EQ(module.node.entry(0).converters.capacity(), 0u);

    // Made on the model thread for each message, as the model's hook does.
    std::vector<engine::Arguments*> connect;
    std::vector<engine::Arguments*> disconnect;
    for (int i = 0; i < 500; ++i) {
        auto* on = new engine::Arguments;
        for (std::int32_t value : {1, 0, 0, 0})
            on->appendInt32(value);
        on->appendBool(false);
        on->appendOwnedObject(module.node.makeConverterStock(1, 0, 0, 0, false).release());
        connect.push_back(on);
        auto* off = new engine::Arguments;
        off->appendInt32(1);
        off->appendInt32(0);
        off->appendOwnedObject(new ConverterStock);
        disconnect.push_back(off);
    }
    {
        engine::testsupport::AllocationTrap trap;
        for (int i = 0; i < 500; ++i) {
            module.node.applyAttribute(message::connectionInserted, connect[std::size_t(i)]);
            ASSERT_EQ(module.node.entry(0).converters.size(), 1u);
            ASSERT_EQ(sourceOf(target, 0), module.node.entry(0).converters[0].converter->getOutport(0));
            module.run(1);
            module.node.applyAttribute(message::unconnectedConnectionInserted, disconnect[std::size_t(i)]);
            module.run(1);
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(module.node.missingConverters(), 0);
    EXPECT_EQ(module.node.entry(0).converters.capacity(), 2u);
    // The converter no longer used went back with the disconnecting message.
    auto* stock = static_cast<ConverterStock*>(disconnect.back()->ownedObjectAt(2));
    EXPECT_EQ(stock->returned.size(), 1u);
    EXPECT_TRUE(module.node.entry(0).converters.empty());
    for (engine::Arguments* arguments : connect)
        delete arguments;
    for (engine::Arguments* arguments : disconnect)
        delete arguments;
    (void)source;
}

TEST(GenericModuleNode, BadModelDataIsIgnoredAndCounted)
{
    TestModule module;
    module.addAtom({}, {PortKind::audioMono});
    module.addAtom({PortKind::audioMono}, {PortKind::audioMono});
    module.finish({0, 1});
    const auto send = [&](std::int32_t id, std::vector<std::int32_t> ints) {
        auto* arguments = new engine::Arguments;
        for (std::int32_t value : ints)
            arguments->appendInt32(value);
        if (id == message::connectionInserted)
            arguments->appendBool(false);
        if (id != 99)
            arguments->appendOwnedObject(new ConverterStock);
        module.node.applyAttribute(id, arguments);
        delete arguments;
    };
    send(99, {});
    send(message::connectionInserted, {7, 0, 0, 0});   // child past the entries
    send(message::connectionInserted, {1, 0, 9, 0});   // source past the entries
    send(message::connectionInserted, {1, 500, 0, 0}); // inport past the room
    send(message::unconnectedConnectionInserted, {-1, 0});
    send(message::connectionRemoved, {1, 3});
    {
        const std::int16_t order[] = {0, 5};
        std::unique_ptr<engine::Arguments> arguments(
            core::line::pack(core::line::Block::of(std::span<const std::int16_t>(order))));
        module.node.applyAttribute(message::executionOrder, arguments.get());
    }
    module.node.connectInport(2, nullptr);
    module.node.childInserted(3, nullptr, 0);
    module.node.clearChildren(1);
    EXPECT_EQ(module.node.rejectedCommands(), 10);
    EXPECT_EQ(module.node.childCount(), 2);
    EXPECT_EQ(module.node.processListSize(), 2u); // the old order stands
}

// A child without a node (an item whose class makes none) is rejected alone: the components inserted
// after it are listed and owned (the leak check sees them deleted with the module).
TEST(GenericModuleNode, AChildWithoutANodeLeavesTheNextInsertionsListed)
{
    TestModule module;
    module.addAtom({}, {PortKind::audioMono});
    module.node.planChildInserted(0, nullptr, 1);
    module.node.childInserted(0, nullptr, 1);
    module.addAtom({PortKind::audioMono}, {PortKind::audioMono});
    module.addAtom({PortKind::audioMono}, {PortKind::audioMono});
    EXPECT_EQ(module.node.rejectedCommands(), 1);
    EXPECT_EQ(module.node.childCount(), 3);
}

// A module's lists have room for the children it holds; a batch of 600 insertions brings larger
// lists ahead of them (as the child list's room comes), so the inserts allocate nothing, and the
// entries travel without a room to run out of: all are listed, and a clear hands every one back.
TEST(GenericModuleNode, ABatchOfSixHundredInsertionsBringsItsRoomAndItsEntriesComeBack)
{
    constexpr std::int32_t count = 600;
    TestModule module;
    EXPECT_EQ(module.node.entryRoom(), GenericModuleNode::firstListRoom);
    TestAtom atom;
    atom.outputs = {PortKind::audioMono};
    atom.format = TestModule::format;
    std::vector<std::unique_ptr<TestAtomNode>> children;
    for (std::int32_t i = 0; i < count; ++i) {
        children.push_back(std::make_unique<TestAtomNode>(nullptr, atom));
        children.back()->syncFromModel();
        module.node.planChildInserted(0, children.back().get(), i);
    }
    {
        EngineCommandBatch batch;
        batch.swapBefore(module.node.childList(0)->prepareRoom());
        module.node.prepareRoom(batch);
        batch.applySwaps(false);
        // The first 256 children in order, the longest order there is.
        std::vector<std::int16_t> order;
        for (std::int16_t i = 0; i < 256; ++i)
            order.push_back(i);
        auto* arguments = core::line::pack(core::line::Block::of(std::span<const std::int16_t>(order)));
        engine::testsupport::AllocationTrap trap;
        for (std::int32_t i = 0; i < count; ++i)
            module.node.childInserted(0, children[std::size_t(i)].get(), i);
        EXPECT_EQ(module.node.childCount(), count);
        EXPECT_EQ(module.node.entry(count - 1).node, children.back().get());
        module.node.applyAttribute(message::executionOrder, arguments);
        EXPECT_EQ(module.node.executionOrder().size(), 256u) << "an order up to its most";
        module.node.relationCleared(0);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        delete arguments;
    }
    EXPECT_EQ(module.node.rejectedCommands(), 0);
    EXPECT_EQ(module.node.childCount(), 0);
    // The model thread frees the entries handed back (the leak check sees them go).
    module.node.planRelationCleared(0);
}

TEST(GenericModuleNode, OutputPortFollowsTheDeviceType)
{
    struct Case
    {
        std::int32_t type;
        bool audio;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}, Case{9, true}}) {
        SCOPED_TRACE(c.type);
        DeviceContentsNode node(nullptr, {48000, 32}, c.type);
        EXPECT_EQ(node.getOutport(0) != nullptr, c.audio);
        EXPECT_EQ(node.getOutport(1) != nullptr, !c.audio);
        EXPECT_EQ(node.hasAudioOutput(), c.audio);
    }
}

// --- Sleep.

TEST(GenericModuleNode, EmptyOrderHasNoRoutineEvenAwake)
{
    TestModule module;
    module.addAtom({}, {PortKind::audioMono});
    module.finish({});
    module.node.wakeUp();
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
    EXPECT_TRUE(module.node.processFunction().isNone());
}

TEST(GenericModuleNode, ThresholdAtOrBelowTheFloorWakesAtOnceAndNeverSleeps)
{
    TestModule module(0, -200.0); // 10^-10
    module.addOutputChain();
    module.node.prepare();
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
    module.run(1000);
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
}

TEST(GenericModuleNode, SilenceCountsDownSoundCancelsAndTheTimeoutPutsItToSleep)
{
    TestModule module(0, -60.0, 0.01); // 480 frames at 48 kHz
    AbstractAtomNode& source = module.addOutputChain();
    EXPECT_FLOAT_EQ(module.node.sleepThreshold(), 0.001f);
    EXPECT_EQ(module.node.sleepTimeout(), 480);
    module.node.wakeUp();
    EXPECT_TRUE(module.node.isActive());

    module.run(5); // silent: counting down from 480 (the first slice only starts it)
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::countingDown);
    EXPECT_EQ(module.node.countdown(), 480 - 4 * 32);
    module.level(0, 0.5f);
    module.run(1);
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
    EXPECT_EQ(module.node.countdown(), 0);

    module.level(0, 0.0009f); // below the threshold counts as silence
    module.run(16);
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::asleep);
    EXPECT_FALSE(module.node.isActive());
    EXPECT_TRUE(module.node.processFunction().isNone());
    EXPECT_FALSE(source.isActive());

    // Any wake-up path brings it back: here the audio input turning active.
    module.node.setInputActive(0, true);
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
    EXPECT_TRUE(module.node.isActive());
}

TEST(GenericModuleNode, SoundOnTheRightChannelAloneKeepsItAwake)
{
    TestModule module(0, -60.0, 0.001);
    module.addOutputChain(PortKind::audioStereo);
    module.node.wakeUp();
    module.rightOnly(0, 0.5f);
    module.run(50);
    EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
}

TEST(GenericModuleNode, HeldVoiceOrPolyphonicChildWithoutAVoiceRecordKeepsItAwake)
{
    {
        TestModule module(2, -60.0, 0.001);
        module.addOutputChain();
        module.node.wakeUp();
        module.node.voiceRecord()[1] = 1;
        module.run(50);
        EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake);
        EXPECT_EQ(module.node.countdown(), 0);
        // Deactivating releases the marked voice.
        module.node.deactivate();
        EXPECT_EQ(module.node.voiceRecord()[1], 0);
    }
    {
        // No child keeps the voice record (no note voice expander or voice combiner), so the
        // record says nothing of the voices: the polyphonic child keeps the module awake. With
        // one, it does only while a voice sounds (VoiceAtoms).
        TestModule module(2, -60.0, 0.001);
        module.addOutputChain();
        module.addAtom({}, {PortKind::audioMono}, 0, true); // polyphonic
        module.finish({0, 1, 2});
        EXPECT_EQ(module.node.sleepState(), GenericModuleNode::SleepState::awake); // woken by the rebuild
        // The countdown runs out, but the child sends it back to awake each time.
        for (int slice = 0; slice < 50; ++slice) {
            module.run(1);
            ASSERT_NE(module.node.sleepState(), GenericModuleNode::SleepState::asleep) << slice;
        }
    }
}

TEST(GenericModuleNode, SlicesWithReconnectsAndSleepAllocateNothing)
{
    TestModule module(2, -60.0, 0.001);
    module.addOutputChain();
    module.node.wakeUp();
    engine::testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 1000; ++slice) {
        module.level(0, slice % 200 < 100 ? 0.5f : 0.0f);
        if (slice % 7 == 0)
            module.node.atomProcessorsChanged(nullptr); // a reconnect at the next slice
        if (module.node.sleepState() == GenericModuleNode::SleepState::asleep)
            module.node.wakeUp();
        module.run(1);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace kvl::mirror::module_test
