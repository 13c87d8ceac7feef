/*
 * Drives an atom node through its public calls, with a fake atom that builds recording processors,
 * and checks which process function the node offers, which voices run and what its parent hears.
 * Once the fake atom is set up, the node synchronises and, except in the first test, is attached,
 * because processFunction() returns what was cached then or at a later refresh. Running that
 * function by hand with a block context stands in for a slice of the engine, after which the
 * probes' counters are read back.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/atoms/ProcessorSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvl::mirror {
namespace {

using engine::PortKind;

// Records the contexts it runs with. Inport 1 is optional.
class ProbeProcessor : public DynamicPortsAtomProcessor
{
public:
    ProbeProcessor(const engine::ProcessorCreationRecord& record,
                   const engine::ProcessorCreationParameters& parameters)
        : voice(parameters.voiceIndex)
    {
        // Called from the body, when the counters already have their starting values, so a ready
        // call made while the ports are created is counted rather than overwritten.
        createPorts(record, parameters);
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&ProbeProcessor::process>(this);
    }
    bool isInportOptional(std::int32_t port) override { return port == 1; }
    void onReady() override { ++readyCalls; }
    void activate() override { active = true; }
    void deactivate() override { active = false; }
    void applyAttribute(std::int32_t messageId, engine::Arguments*) override { lastMessage = messageId; }

    void process(const engine::BlockContext& context)
    {
        ++runs;
        lastShift = context.rateShift;
        lastFrames = context.frames;
    }

    std::int32_t voice;
    std::int32_t runs = 0;
    std::int32_t lastShift = -1;
    std::int32_t lastFrames = -1;
    std::int32_t readyCalls = 0;
    std::int32_t lastMessage = -1;
    bool active = false;
};

// The atom as its node sees it: port kinds, oversampling and voices set by the test.
class FakeAtom : public AtomModel
{
public:
    // A monophonic atom answers 1 whatever voices says, so turning polyphonic on takes a set from
    // one processor to four.
    std::int32_t voiceCount() const override { return polyphonic ? voices : 1; }
    bool isPolyphonic() const override { return polyphonic; }
    bool wantsProcessors() const override { return true; }
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<engine::ProcessorCreationRecord>();
        engine::makeCreationRecord(*record, &engine::ProcessorCreatorSingleton<ProbeProcessor>::instance(),
                                   inputs, {PortKind::audioMono}, rateShift, {44100, 64});
        return record;
    }
    std::unique_ptr<ProcessorSet> createProcessors() override
    {
        // Each set gets a record of its own, separate from the one the node made in syncFromModel;
        // the swap test tells them apart by address.
        return ProcessorSet::make(makeCreationRecord(), voiceCount());
    }

    engine::PortKindList inputs;
    std::int32_t rateShift = 0;
    std::int32_t voices = 4;
    bool polyphonic = false;
};

// A parent that counts the changes of its child's process function.
class Parent : public engine::Processable
{
public:
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    void refreshProcessFunction(engine::Processable*) override { ++refreshes; }
    std::int32_t refreshes = 0;
};

ProbeProcessor& probe(AbstractAtomNode& node, std::int32_t voice = 0)
{
    // The cast holds because FakeAtom's record creates nothing but ProbeProcessor; the voice must
    // be below processorCount(), as processor() does not check it.
    return static_cast<ProbeProcessor&>(*node.processor(voice));
}

engine::BlockContext contextOf(std::int32_t frames)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 44100;
    return context;
}

TEST(AtomNode, MonophonicAtomIsCalledThroughItsProcessor)
{
    FakeAtom atom;
    AtomNode node(nullptr, atom);
    node.syncFromModel();
    ASSERT_EQ(node.processorCount(), 1);
    EXPECT_TRUE(node.isEnabled()); // no inports
    // Asked directly, since this node is never attached; both sides are the same function, so the
    // node adds no call of its own.
    EXPECT_EQ(node.getProcessFunction(), node.processor(0)->processFunction());
    EXPECT_EQ(node.getOutport(0), node.processor(0)->getOutport(0));
}

TEST(AtomNode, RequiredInportsEnableTheNodeAndReadinessStays)
{
    FakeAtom atom;
    atom.inputs = {PortKind::audioMono, PortKind::audioMono};
    AtomNode node(nullptr, atom);
    node.syncFromModel();
    Parent parent;
    node.attach(&parent);
    EXPECT_FALSE(node.isEnabled());
    EXPECT_TRUE(node.processFunction().isNone());
    EXPECT_FALSE(node.processor(0)->isReady());

    engine::AudioOutport source(64, 1);
    node.connectInport(0, &source); // inport 1 is optional
    EXPECT_TRUE(node.isEnabled());
    EXPECT_TRUE(node.processor(0)->isReady());
    EXPECT_EQ(probe(node).readyCalls, 1);
    EXPECT_FALSE(node.processFunction().isNone());
    // Going from no function to a callable one is a single change for the parent; attaching did
    // not count.
    EXPECT_EQ(parent.refreshes, 1);

    // Only the node's enabled flag falls back; the processor keeps its readiness, so it is the
    // node that now reports no function.
    node.connectInport(0, nullptr);
    EXPECT_FALSE(node.isEnabled());
    EXPECT_TRUE(node.processFunction().isNone());
    EXPECT_TRUE(node.processor(0)->isReady()); // ready stays ready
    EXPECT_EQ(parent.refreshes, 2);
}

TEST(AtomNode, ProcessorSetMessageSwapsProcessorsAndTellsTheParentOnlyOnAChange)
{
    FakeAtom atom;
    AtomNode node(nullptr, atom);
    node.syncFromModel();
    Parent parent;
    node.attach(&parent);
    engine::Processor* before = node.processor(0);
    const engine::ProcessorCreationRecord* recordBefore = node.creationRecord();

    // Same shape again: the function (the new processor's) changes with the processor.
    auto* arguments = new engine::Arguments;
    // The arguments own the set once it is appended, so this pointer holds only until they are
    // deleted and the checks come before that.
    auto* set = atom.createProcessors().release();
    arguments->appendOwnedObject(set);
    node.applyAttribute(core::line::atom::message::processorSet, arguments);
    EXPECT_NE(node.processor(0), before);
    EXPECT_NE(node.creationRecord(), recordBefore);
    ASSERT_EQ(set->processors.size(), 1u); // the old ones went back in the set
    EXPECT_EQ(set->processors[0].get(), before);
    EXPECT_EQ(set->record.get(), recordBefore);
    EXPECT_EQ(parent.refreshes, 1);
    delete arguments;

    // Polyphonic with four voices: the node's own dispatcher.
    auto* voices = new engine::Arguments;
    voices->appendInt32(4);
    voices->appendBool(true);
    // The node takes its polyphony from this message, while the atom's own flag below only decides
    // how many processors the next set holds.
    node.applyAttribute(core::line::atom::message::voiceCount, voices);
    delete voices;
    atom.polyphonic = true;
    arguments = new engine::Arguments;
    arguments->appendOwnedObject(atom.createProcessors().release());
    node.applyAttribute(core::line::atom::message::processorSet, arguments);
    delete arguments;
    EXPECT_EQ(node.voiceCount(), 4);
    EXPECT_EQ(node.processorCount(), 4);
    EXPECT_EQ(node.processFunction(),
              engine::ProcessFunction::of<&AbstractAtomNode::processAllVoices>(&node));
    EXPECT_EQ(parent.refreshes, 2);

    // Four voices again: the dispatcher stays, the parent hears nothing.
    arguments = new engine::Arguments;
    // The dispatcher is bound to the node, not to a processor, so it compares equal even though
    // all four processors are new.
    arguments->appendOwnedObject(atom.createProcessors().release());
    node.applyAttribute(core::line::atom::message::processorSet, arguments);
    delete arguments;
    EXPECT_EQ(parent.refreshes, 2);

    // One run per voice shows that the slots behind the unchanged dispatcher lead to the new
    // processors.
    node.processFunction()(contextOf(64));
    for (std::int32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(probe(node, v).runs, 1) << v;
        EXPECT_EQ(probe(node, v).voice, v);
    }
    engine::Arguments other;
    node.applyAttribute(77, &other);
    EXPECT_EQ(probe(node, 3).lastMessage, 77);
}

class ActivityNode : public AtomNode
{
public:
    using AtomNode::AtomNode;
    void useActivity(const std::int32_t* activity) { setVoiceActivity(activity); }
};

TEST(AtomNode, ActiveVoiceDispatchSkipsSilentVoices)
{
    FakeAtom atom;
    atom.polyphonic = true;
    ActivityNode node(nullptr, atom);
    const std::int32_t activity[4] = {1, 0, 1, 0};
    // Set before syncing and attaching, because the table's presence decides the dispatcher when
    // the function is chosen, and setting it triggers no refresh.
    node.useActivity(activity);
    node.syncFromModel();
    node.attach(nullptr);
    EXPECT_EQ(node.processFunction(),
              engine::ProcessFunction::of<&AbstractAtomNode::processActiveVoices>(&node));
    node.processFunction()(contextOf(32));
    node.activate();
    for (std::int32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(probe(node, v).runs, activity[v]) << v;
        EXPECT_EQ(probe(node, v).active, activity[v] != 0) << v;
    }
    // activateVoice asks only for polyphony and a valid index, so voice 1 starts although its flag
    // is 0.
    node.activateVoice(1);
    EXPECT_TRUE(probe(node, 1).active);
}

// Each rate shift runs with the context of its own rate, made per slice; without one the
// processors do not run.
TEST(AtomNode, OversampledProcessorsSeeContextsOfTheirRate)
{
    for (const std::int32_t shift : {1, 2, 4}) {
        FakeAtom atom;
        atom.rateShift = shift;
        AtomNode node(nullptr, atom);
        node.syncFromModel();
        node.attach(nullptr);
        EXPECT_EQ(node.rateShift(), shift);
        // One voice would normally be called directly; the rate shift alone forces the dispatcher,
        // which has to look up the context.
        EXPECT_EQ(node.processFunction(),
                  engine::ProcessFunction::of<&AbstractAtomNode::processAllVoicesOversampled>(&node));
        EXPECT_EQ(node.processor(0)->getOutport(0) != nullptr, true);

        engine::BlockContext context = contextOf(48);
        node.processFunction()(context); // no copies made this slice
        EXPECT_EQ(probe(node).runs, 0) << shift;

        engine::BlockContext copies[4];
        // Four copies reach the largest shift tested; 48 frames become 96, 192 and 768 for shifts
        // 1, 2 and 4.
        context.makeRateContexts(copies, 4);
        node.processFunction()(context);
        EXPECT_EQ(probe(node).runs, 1) << shift;
        EXPECT_EQ(probe(node).lastShift, shift);
        EXPECT_EQ(probe(node).lastFrames, 48 << shift);
    }
}

TEST(AtomNode, PolyphonicGraphRunsAThousandSlicesWithoutAllocating)
{
    FakeAtom atom;
    atom.polyphonic = true;
    atom.voices = 16;
    atom.rateShift = 1;
    atom.inputs = {PortKind::audioMono};
    AtomNode node(nullptr, atom);
    node.syncFromModel();
    node.attach(nullptr);
    engine::AudioOutport source(64, 1);
    node.connectInport(0, &source);
    engine::BlockContext context = contextOf(64);
    engine::BlockContext copies[1];
    // Created after the node is built and connected, so only the slices count, including the
    // making of their rate contexts.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        context.makeRateContexts(copies, 1);
        node.processFunction()(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // Guards against a pass in which nothing ran: the last of the 16 voices must have run in each
    // of the 1000 slices.
    EXPECT_EQ(probe(node, 15).runs, 1000);
}

} // namespace
} // namespace kvl::mirror
