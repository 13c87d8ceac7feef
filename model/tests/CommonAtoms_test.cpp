// The atoms of the common-atoms module on both sides: their creators and records, the processor
// sets they post, their commands, a small graph of them run slice after slice, and the proxy
// ports of a generic module.

#include "EngineTestModel.h"

#include "kavel_common_atoms/AddAtom.h"
#include "kavel_common_atoms/AndAtom.h"
#include "kavel_common_atoms/ConstantAddAtom.h"
#include "kavel_common_atoms/ConstantBooleanValueAtom.h"
#include "kavel_common_atoms/ConstantIntegerValueAtom.h"
#include "kavel_common_atoms/ConstantMultiplyAtom.h"
#include "kavel_common_atoms/ConstantValueAtom.h"
#include "kavel_common_atoms/DivideAtom.h"
#include "kavel_common_atoms/MaxAtom.h"
#include "kavel_common_atoms/MinAtom.h"
#include "kavel_common_atoms/MultiplyAtom.h"
#include "kavel_common_atoms/NotAtom.h"
#include "kavel_common_atoms/OrAtom.h"
#include "kavel_common_atoms/SelectAtom.h"
#include "kavel_common_atoms/SubtractAtom.h"
#include "kavel_common_atoms/XorAtom.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/IntegerPort.h"
#include "kavel_core/NotePort.h"
#include "kavel_core/NoteTriggerPort.h"
#include "kavel_core/Oversampling.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"
#include "kavel_core/TriggerPort.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/device/ProxyPortNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using engine::PortKind;
using kvl::core::Atom;
using kvl::core::ChannelCount;
using kvl::mirror::AbstractAtomNode;
namespace atoms = kvl::common_atoms;

// Indexes into ChannelCount::values, as audioPort() uses them. In the records tested below, 2
// yields the port kind audioMono and 3 yields audioStereo; the proxy test passes 4 and 5 directly
// for quad and surround.
constexpr std::int32_t mono = 2, stereo = 3; // channel_count ordinals

// Both sides live on one thread here. make() builds an atom wired to the context, nodeOf() reaches
// its engine node, and a setter called on an atom that has a node may post commands to the queue.
// Those commands take effect on the node only once runSlice(), or a commit followed by a drain,
// has carried them over, so a check on the node has to come after that.
class CommonAtomsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engineModel();
        context.attach(&queue);
        context.setFormat({44100, 64});
    }
    void TearDown() override
    {
        // Whatever a test posted and did not run is carried out now, while the nodes that the
        // commands address still exist.
        runSlice();
        // Nodes are deleted by hand, including one that a test made itself and had adopted.
        // Deleting a null pointer does nothing, so an atom without a node needs no special case.
        for (auto& atom : atoms_)
            delete atom->engineNodeIfCreated();
        // The fixture's references to the atoms go while the context they were given is still
        // attached to the queue.
        atoms_.clear();
        context.detach(&queue);
    }
    // An atom with audio in-ports of the given channel counts and one out-port.
    template <class A>
    SmartPtr<A> make(std::initializer_list<std::int32_t> inputs, std::int32_t output,
                     std::function<SmartPtr<kvl::core::Port>()> outPort = {})
    {
        SmartPtr<A> atom = A::newInstance();
        atom->setEngineContext(&context);
        std::int32_t i = 0;
        for (const std::int32_t count : inputs)
            atom->insertInPort(audioPort(count).get(), i++);
        // When a factory is given, the output count is not read, which is why such callers pass 0.
        // The factory's port is not added to ports_; its temporary handle lasts to the end of this
        // statement, so the raw pointer stays valid throughout the insertOutPort call.
        atom->insertOutPort(outPort ? outPort().get() : audioPort(output).get(), 0);
        // TearDown() finds the nodes to delete through this list, so an atom built without make()
        // has to be added to it by hand.
        atoms_.push_back(atom);
        return atom;
    }
    SmartPtr<kvl::core::Port> audioPort(std::int32_t count)
    {
        auto port = kvl::core::AudioPort::newInstance();
        port->applyChannelCount(&ChannelCount::values[count]);
        ports_.push_back(port);
        return port;
    }
    // The cast is unchecked: it holds only for an atom whose engine node exists and derives from
    // AbstractAtomNode.
    static AbstractAtomNode& nodeOf(Atom& atom)
    {
        return static_cast<AbstractAtomNode&>(*atom.getEngineNode());
    }
    // Closes the posted commands into a batch, applies the batch on the engine side, then runs the
    // actions due on the model side. The order matters: drained before the commit, fresh commands
    // would have to wait for the next call. No process function is called from here, so tests that
    // need output call those themselves.
    void runSlice()
    {
        queue.commitBatch();
        queue.drainBatches();
        queue.runModelActions();
    }

    // Members are destroyed in reverse order of declaration, so the ports and atoms are released
    // before the context, and the context before the queue it was attached to.
    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    std::vector<SmartPtr<Atom>> atoms_;
    // Holds a reference to each port made by audioPort(), so the raw pointers passed on with get()
    // stay valid for the whole test.
    std::vector<SmartPtr<kvl::core::Port>> ports_;
};

// Each row is taken through the whole chain: atom to creator, creator and record to a processor on
// the heap and one in given memory, and finally the node that does the same by itself.
TEST_F(CommonAtomsTest, EachAtomHandsOutTheCreatorOfItsProcessor)
{
    struct Row
    {
        SmartPtr<Atom> atom;
        const char* typeName;
    };
    // The inputs match what each atom takes: none for the constants, one for Not and the constant
    // operators, three for Select and two for the rest. The last two rows need an event port as
    // output, so they pass a factory in place of a channel count.
    const Row rows[] = {
        {make<atoms::AddAtom>({mono, mono}, mono), "engine::AddProcessor"},
        {make<atoms::SubtractAtom>({mono, mono}, mono), "engine::SubtractProcessor"},
        {make<atoms::MultiplyAtom>({mono, mono}, mono), "engine::MultiplyProcessor"},
        {make<atoms::DivideAtom>({mono, mono}, mono), "engine::DivideAtomProcessor"},
        {make<atoms::MinAtom>({mono, mono}, mono), "engine::MinProcessor"},
        {make<atoms::MaxAtom>({mono, mono}, mono), "engine::MaxProcessor"},
        {make<atoms::AndAtom>({mono, mono}, mono), "engine::AndAtomProcessor"},
        {make<atoms::OrAtom>({mono, mono}, mono), "engine::OrAtomProcessor"},
        {make<atoms::XorAtom>({mono, mono}, mono), "engine::XorAtomProcessor"},
        {make<atoms::NotAtom>({stereo}, stereo), "engine::NotAtomProcessor"},
        {make<atoms::SelectAtom>({mono, mono, mono}, mono), "engine::SelectAtomProcessor"},
        {make<atoms::ConstantValueAtom>({}, mono), "engine::ConstantValueProcessor"},
        {make<atoms::ConstantAddAtom>({mono}, mono), "engine::ConstantAddProcessor"},
        {make<atoms::ConstantMultiplyAtom>({mono}, mono), "engine::ConstantMultiplyProcessor"},
        {make<atoms::ConstantIntegerValueAtom>({}, 0, [] { return kvl::core::IntegerPort::newInstance(); }),
         "engine::ConstantIntegerValueAtomProcessor"},
        {make<atoms::ConstantBooleanValueAtom>({}, 0, [] { return kvl::core::BooleanPort::newInstance(); }),
         "engine::ConstantBooleanValueAtomProcessor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeName);
        const engine::ProcessorCreator* creator = row.atom->getProcessorCreator();
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator, row.atom->getProcessorCreator()) << "one creator, made once";
        EXPECT_EQ(creator->typeName(), base::core::String(row.typeName));

        const auto record = row.atom->makeCreationRecord();
        EXPECT_EQ(record->creator, creator);
        EXPECT_EQ(record->inputs.count, row.atom->inPortsCount());
        // Null memory has to give a null result instead of a construction at address zero.
        EXPECT_EQ(creator->constructInPlace(nullptr, *record, {1, 0}), nullptr);
        std::unique_ptr<engine::Processable> made(creator->create(*record, {1, 0}));
        ASSERT_NE(made, nullptr);
        // The heap object has to start on a 64-byte boundary: an address of 0x1040 leaves 0 and
        // passes, 0x1048 leaves 8 and fails.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 64, 0u);
        // create() returns the base type Processable, while the port queries below belong to
        // Processor, so the cast also checks what was really made.
        auto* processor = dynamic_cast<engine::Processor*>(made.get());
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->inportCount(), row.atom->inPortsCount());
        EXPECT_NE(processor->getOutport(0), nullptr);

        // In place, in memory of the caller's.
        struct alignas(64) Memory
        {
            // Has to be large enough for the largest processor in the table, as the call passes
            // only the address and no size.
            unsigned char bytes[4096];
        };
        auto memory = std::make_unique<Memory>();
        engine::Processable* inPlace = creator->constructInPlace(memory.get(), *record, {1, 0});
        EXPECT_EQ(static_cast<void*>(inPlace), static_cast<void*>(memory.get()));
        // Only the destructor is run, because the bytes belong to the unique_ptr; a delete here
        // would release them a second time.
        inPlace->~Processable();

        // The node holds one processor, built from the atom's record.
        AbstractAtomNode& node = nodeOf(*row.atom);
        ASSERT_EQ(node.processorCount(), 1);
        EXPECT_EQ(node.creationRecord()->owner, row.atom.get());
    }
}

// The record's kinds follow the ports, its rate shift the oversampling ordinal.
TEST_F(CommonAtomsTest, RecordsTakePortKindsAndOversampling)
{
    auto add = make<atoms::AddAtom>({stereo, mono}, stereo);
    for (std::int32_t os = 0; os < 5; ++os) {
        add->applyOversampling(&kvl::core::Oversampling::values[os]);
        // The record is made anew on each pass, since it has to show the oversampling just
        // applied, while the port kinds stay the same throughout.
        const auto record = add->makeCreationRecord();
        EXPECT_EQ(record->rateShift, os);
        ASSERT_EQ(record->inputs.count, 2);
        EXPECT_EQ(record->inputs.kinds[0], PortKind::audioStereo);
        EXPECT_EQ(record->inputs.kinds[1], PortKind::audioMono);
        EXPECT_EQ(record->outputs.kinds[0], PortKind::audioStereo);
    }
}

// A node that notes the ids of the messages it applies.
class RecordingNode final : public kvl::mirror::AtomNode
{
public:
    using AtomNode::AtomNode;
    void applyAttribute(std::int32_t id, engine::Arguments* arguments) override
    {
        ids.push_back(id);
        // Passing the message on keeps the node working as usual, so the test sees real processor
        // swaps as well as the ids.
        AtomNode::applyAttribute(id, arguments);
    }
    std::vector<std::int32_t> ids;
};

// The scalar setting alone reaches neither the queue nor the running processor. It is stored in
// the atom and read when the next processor set is built, here brought about by a change of
// oversampling.
TEST_F(CommonAtomsTest, AProcessorSetFollowsTheVoiceCountAndSecondInputIsScalarWaitsForIt)
{
    auto add = make<atoms::AddAtom>({stereo, mono}, stereo);
    // Made by hand so that the messages can be recorded, then handed to the atom in place of a
    // node of its own; TearDown() deletes it through the atom.
    auto* node = new RecordingNode(add.get(), *add);
    node->syncFromModel();
    add->adoptEngineNodeForTesting(node);
    const auto* first = dynamic_cast<engine::ScalarCapableTwoOpAtomProcessor*>(node->processor(0));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->secondInputIsScalar());

    add->applySecondInputIsScalar(true);
    runSlice();
    EXPECT_TRUE(node->ids.empty()) << "no command carries the setting";
    // The same processor is still in place, and it was built before the setting changed.
    EXPECT_EQ(node->processor(0), first);

    add->applyOversampling(&kvl::core::Oversampling::values[1]);
    runSlice();
    // The ids are compared as a sequence, so the test fixes the order of arrival and also that
    // nothing else was sent.
    EXPECT_EQ(node->ids, (std::vector<std::int32_t>{0x10000001, 0x10000000}));
    const auto* second = dynamic_cast<engine::ScalarCapableTwoOpAtomProcessor*>(node->processor(0));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->secondInputIsScalar());
    EXPECT_EQ(node->rateShift(), 1);
}

// A creator whose allocation fails.
class FailingCreator final : public engine::ProcessorCreator
{
public:
    engine::Processable* constructInPlace(void*, const engine::ProcessorCreationRecord&,
                                          const engine::ProcessorCreationParameters&) const override
    {
        return nullptr;
    }
    engine::Processable* create(const engine::ProcessorCreationRecord&,
                                const engine::ProcessorCreationParameters&) const override
    {
        return nullptr;
    }
    base::core::String typeName() const override { return "failing"; }
};

// The flag is read on each call to getProcessorCreator(), so a test can switch between failure and
// the real creator of AddAtom from one processor set to the next. The failing creator is a member,
// so its address is valid as long as the atom lives.
class FailingAddAtom final : public atoms::AddAtom
{
public:
    const engine::ProcessorCreator* getProcessorCreator() const override
    {
        return fails ? &creator : AddAtom::getProcessorCreator();
    }
    FailingCreator creator;
    bool fails = true;
};

// Covers a failure when the node is first made, then recovery, then a failure while a processor is
// running.
TEST_F(CommonAtomsTest, AFailedCreatorLeavesTheNodeDisabled)
{
    // make() cannot be used: FailingAddAtom declares no newInstance() of its own, and the
    // inherited one would build a plain AddAtom. The steps of make() are therefore repeated by
    // hand, together with bindRelationships().
    SmartPtr<FailingAddAtom> atom(new FailingAddAtom);
    atom->bindRelationships();
    atom->setEngineContext(&context);
    atom->insertInPort(audioPort(mono).get(), 0);
    atom->insertInPort(audioPort(mono).get(), 1);
    atom->insertOutPort(audioPort(mono).get(), 0);
    atoms_.push_back(atom);
    AbstractAtomNode& node = nodeOf(*atom);
    EXPECT_EQ(node.processorCount(), 0);
    EXPECT_FALSE(node.isEnabled());
    // With no processor the node still exists and can be queried, but it offers nothing to call
    // and no out-port.
    EXPECT_TRUE(node.getProcessFunction().isNone());
    EXPECT_EQ(node.getOutport(0), nullptr);

    // The next set that can be made brings the node back; one that cannot takes it out again.
    atom->fails = false;
    atom->applyOversampling(&kvl::core::Oversampling::values[0]);
    runSlice();
    EXPECT_EQ(node.processorCount(), 1);
    atom->fails = true;
    // The value is the one already applied, yet the call still leads to a new processor set, as
    // the count falling from 1 to 0 shows.
    atom->applyOversampling(&kvl::core::Oversampling::values[0]);
    runSlice();
    // The failed set replaces the working one; the old processor is not kept as a fallback.
    EXPECT_EQ(node.processorCount(), 0);
    EXPECT_FALSE(node.isEnabled());
}

// The graph of the tests below: out = (signal + constant) x constant, and an integer constant.
struct Graph
{
    // Holds 64 frames of one channel, which is also the longest slice the test runs.
    engine::testsupport::AudioSource signal{64, 1};
    AbstractAtomNode* constant = nullptr;
    AbstractAtomNode* add = nullptr;
    AbstractAtomNode* multiply = nullptr;
    AbstractAtomNode* integer = nullptr;

    // The order of the list is the order of dependence: add reads the constant, and multiply reads
    // add and the constant. The process function is fetched again on each slice because a node can
    // change it, as the constants do once they have settled; a none function is called like the
    // others.
    void slice(std::int32_t frames)
    {
        const engine::BlockContext context = engine::testsupport::contextOf(frames);
        for (AbstractAtomNode* node : {constant, add, multiply, integer})
            node->processFunction()(context);
    }
    float out(std::int32_t frame) const
    {
        return engine::testsupport::sampleOf(*engine::resolvedAudioBuffer(multiply->getOutport(0)), frame, 0);
    }
};

TEST_F(CommonAtomsTest, AnAtomGraphRunsAThousandSlicesWithoutAllocating)
{
    auto constant = make<atoms::ConstantValueAtom>({}, mono);
    // Set before the node is made, so the value reaches the node through its creation and not by a
    // command.
    constant->applyConstantValue(0.5);
    auto add = make<atoms::AddAtom>({mono, mono}, mono);
    auto multiply = make<atoms::MultiplyAtom>({mono, mono}, mono);
    auto integer =
        make<atoms::ConstantIntegerValueAtom>({}, 0, [] { return kvl::core::IntegerPort::newInstance(); });
    integer->applyConstantValue(7);

    Graph g;
    g.constant = &nodeOf(*constant);
    g.add = &nodeOf(*add);
    g.multiply = &nodeOf(*multiply);
    g.integer = &nodeOf(*integer);
    g.signal.fill([](std::int32_t t, std::int32_t) { return float(t); });
    g.add->connectInport(0, &g.signal.port);
    g.add->connectInport(1, g.constant->getOutport(0));
    g.multiply->connectInport(0, g.add->getOutport(0));
    // The same constant feeds both operators, so one change of its value shows up twice in the
    // result.
    g.multiply->connectInport(1, g.constant->getOutport(0));
    for (AbstractAtomNode* node : {g.constant, g.add, g.multiply, g.integer}) {
        node->attach(nullptr);
        EXPECT_TRUE(node->isEnabled());
    }

    // Counting starts only after the atoms, nodes and connections have been made, so their
    // allocations are left out.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        if (slice == 500) {
            // Only the model side may allocate, while it sets the value and commits the batch. The
            // allowance ends with this block, so draining the batch below is counted again.
            engine::testsupport::AllowAllocation allow;
            constant->applyConstantValue(2.0);
            queue.commitBatch();
        }
        // Draining comes before processing, so the value committed in slice 500 is already heard
        // in slice 500.
        queue.drainBatches();
        // Slice lengths alternate between 33 and 64 frames; 33 is the shortest that still contains
        // frame 32, which is the one checked.
        g.slice(slice % 2 ? 64 : 33);
        const float c = slice < 500 ? 0.5f : 2.0f;
        // The signal at frame 32 is 32, so the result is (32 + 0.5) x 0.5 = 16.25 before the
        // change and (32 + 2) x 2 = 68 from slice 500 on. Both are exact in a float, so no
        // tolerance is needed.
        ASSERT_EQ(g.out(32), (32 + c) * c) << slice;
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // The constants are switched off: nothing calls them.
    EXPECT_TRUE(g.constant->processFunction().isNone());
    EXPECT_TRUE(g.integer->processFunction().isNone());
    // Though its node is no longer processed, the out-port still holds the value, as one event
    // marked with the carried time.
    const auto events = engine::testsupport::eventsOf<engine::IntEvent>(g.integer->getOutport(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, engine::carriedEventTime);
    EXPECT_EQ(events[0].value, 7);
}

// Follows one event through its life: new at time 0 in the first slice, carried in the second, and
// the node switched off by the end of the third. Setting the value again then starts a new event.
TEST_F(CommonAtomsTest, ConstantSettersPostCommandZeroEvenForTheSameValue)
{
    auto integer =
        make<atoms::ConstantIntegerValueAtom>({}, 0, [] { return kvl::core::IntegerPort::newInstance(); });
    integer->applyConstantValue(7);
    AbstractAtomNode& node = nodeOf(*integer);
    node.attach(nullptr);
    const engine::BlockContext slice = engine::testsupport::contextOf(32);
    // Reads the port afresh on each call, so the checks see the state after the latest slice.
    const auto events = [&] { return engine::testsupport::eventsOf<engine::IntEvent>(node.getOutport(0)); };
    node.processFunction()(slice);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].time, 0);
    EXPECT_EQ(events()[0].value, 7);
    node.processFunction()(slice);
    EXPECT_EQ(events()[0].time, engine::carriedEventTime);
    node.processFunction()(slice);
    EXPECT_TRUE(node.processFunction().isNone());

    integer->applyConstantValue(7);
    runSlice();
    ASSERT_FALSE(node.processFunction().isNone()) << "woken by the same value";
    node.processFunction()(slice);
    // The carried event is still there, and the new one follows it at time 0 although its value is
    // also 7.
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].time, 0);
    EXPECT_EQ(events()[1].value, 7);
    EXPECT_EQ(integer->getConstantValue(), 7);

    // Without a node the setter only stores.
    auto boolean = atoms::ConstantBooleanValueAtom::newInstance();
    boolean->applyConstantValue(true);
    EXPECT_TRUE(boolean->getConstantValue());
}

TEST(ProxyPorts, TheNodeFollowsThePortKind)
{
    engineModel();
    struct Row
    {
        const char* name;
        std::function<SmartPtr<kvl::core::Port>()> port;
        // Null means that createEngineNode() has to return no node at all for this port.
        const char* node; // "audio", "notes" or none
    };
    // Returns a factory and not a port, so the in and out passes of a row each get a port of their
    // own.
    const auto audio = [](std::int32_t count) {
        return [count] {
            auto port = kvl::core::AudioPort::newInstance();
            port->applyChannelCount(&ChannelCount::values[count]);
            return SmartPtr<kvl::core::Port>(port);
        };
    };
    const Row rows[] = {
        {"mono", audio(mono), "audio"},
        {"stereo", audio(stereo), "audio"},
        {"quad", audio(4), nullptr},
        {"surround", audio(5), nullptr},
        {"notes", [] { return SmartPtr<kvl::core::Port>(kvl::core::NotePort::newInstance()); }, "notes"},
        {"trigger", [] { return SmartPtr<kvl::core::Port>(kvl::core::TriggerPort::newInstance()); }, nullptr},
        {"note trigger", [] { return SmartPtr<kvl::core::Port>(kvl::core::NoteTriggerPort::newInstance()); },
         nullptr},
        {"no port", [] { return SmartPtr<kvl::core::Port>(); }, nullptr},
    };
    for (const Row& row : rows) {
        for (const bool in : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (in ? " in" : " out"));
            SmartPtr<kvl::core::ProxyPortComponent> proxy;
            if (in)
                proxy = kvl::core::ProxyInPortComponent::newInstance();
            else
                proxy = kvl::core::ProxyOutPortComponent::newInstance();
            SmartPtr<kvl::core::Port> port = row.port();
            // In the last row the proxy is left without a port, which also has to give no node.
            if (port)
                proxy->setPort(port.get());
            // The node is owned here and not adopted by the proxy, so it is deleted at the end of
            // each pass.
            std::unique_ptr<kvl::mirror::EngineObjectNode> made(proxy->createEngineNode());
            if (!row.node) {
                EXPECT_EQ(made, nullptr);
                continue;
            }
            auto* node = dynamic_cast<kvl::mirror::ProxyPortComponentNode*>(made.get());
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node) % 64, 0u);
            const PortKind kind = port->getPortKind();
            EXPECT_EQ(node->portKind(), kind);
            // The counts describe the node as seen from inside the module: a proxy for an in-port
            // is a source there, with one out-port and no in-port, and a proxy for an out-port is
            // the reverse.
            EXPECT_EQ(node->inportCount(), in ? 0 : 1);
            EXPECT_EQ(node->outportCount(), in ? 1 : 0);
            EXPECT_EQ(node->outportKind(0), in ? kind : PortKind::none);
            EXPECT_EQ(node->inportKind(0), in ? PortKind::none : kind);
            EXPECT_EQ(node->getOutport(1), nullptr);

            // Index 0 gives an out-port in both directions, even where outportCount() is 0, and
            // connectInport(0) below likewise works for both.
            const engine::Outport* out = node->getOutport(0);
            ASSERT_NE(out, nullptr);
            if (std::string(row.node) == "audio") {
                // Unconnected audio resolves to the shared silent stereo out-port, for a mono
                // proxy too.
                EXPECT_EQ(engine::Outport::resolve(out), &engine::silentStereoOutport()) << "silence";
                engine::AudioOutport source(64, audioChannels(kind));
                node->connectInport(1, &source); // ignored
                EXPECT_EQ(engine::Outport::resolve(out), &engine::silentStereoOutport());
                node->connectInport(0, &source);
                EXPECT_EQ(engine::Outport::resolve(out), &source);
                // Disconnecting has to bring back silence, not leave the link to the former
                // source.
                node->connectInport(0, nullptr);
                EXPECT_EQ(engine::Outport::resolve(out), &engine::silentStereoOutport());
            } else {
                EXPECT_EQ(out->link(), nullptr) << "no forwarding target";
                engine::EventOutport source(PortKind::note, 16);
                node->connectInport(0, &source);
                EXPECT_EQ(engine::Outport::resolve(out), &source);
            }
        }
    }
}

} // namespace
} // namespace model::test
