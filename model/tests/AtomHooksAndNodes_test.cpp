// The hooks of the envelope, event, table, delay, voice, sample and panel classes of the common
// atoms: what each posts when applied twice, the table snapshot, clones that reset their engine
// fields, sample handles that go back to the media items, and the nodes of panel-only components.

#include "HookBench.h"

#include "kavel_common_atoms/ArpeggiatorAtom.h"
#include "kavel_common_atoms/Comparison.h"
#include "kavel_common_atoms/ContinuousLookupTableAtom.h"
#include "kavel_common_atoms/DecimalEventFilterAtom.h"
#include "kavel_common_atoms/DelayCompensationAtom.h"
#include "kavel_common_atoms/DynamicsGainComputerAtom.h"
#include "kavel_common_atoms/IntEventAtom.h"
#include "kavel_common_atoms/LabelComponent.h"
#include "kavel_common_atoms/LookupTableCell.h"
#include "kavel_common_atoms/LookupTableRow.h"
#include "kavel_common_atoms/MidiParameterExtractAtom.h"
#include "kavel_common_atoms/MidiParameterType.h"
#include "kavel_common_atoms/NoteDelayCompensationAtom.h"
#include "kavel_common_atoms/NoteMuteAtom.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtom.h"
#include "kavel_common_atoms/SampleReferenceAtom.h"
#include "kavel_common_atoms/SamplerResourceComponent.h"
#include "kavel_common_atoms/StepSequencerAtom.h"
#include "kavel_common_atoms/UserConfigurableProcessingDelayPlaceholderComponent.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/MultisampleResource.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/port/PortKind.h"
#include "engine/core/processors/tables/TableAtomProcessors.h"
#include "engine/mirror/EngineCommand.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/device/PanelOnlyComponentDummyNode.h"
#include "engine/mirror/sampling/SamplerResourceComponentNode.h"
#include "olvest/core/objects/CloneInformation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace model::test::atom_hooks {
namespace {

using base::core::SmartPtr;
namespace atoms = kvl::common_atoms;

// Applies changes to atoms on a HookBench and compares the rows of the next commit with the
// expected ones. Where a row would show no more than a pointer, a test uses its own node class,
// which receives the message itself, copies the table or swaps the sample handle, and is inspected
// afterwards. A change reaches a node only with commit(), so each test commits before it looks at
// later changes; the sample test also runs the model actions, which release what the node gave
// back. The remaining tests check clones and the nodes that components and devices create.
TEST(AtomHooks, EachHookPostsItsCommandsAppliedTwice)
{
    HookBench bench;
    auto arpeggiator = bench.make<atoms::ArpeggiatorAtom>();
    auto sequencer = bench.make<atoms::StepSequencerAtom>();
    auto event = bench.make<atoms::IntEventAtom>();
    auto mute = bench.make<atoms::NoteMuteAtom>();
    auto extract = bench.make<atoms::MidiParameterExtractAtom>();
    auto filter = bench.make<atoms::DecimalEventFilterAtom>();
    auto voice = bench.make<atoms::RangedMonophonicVoiceAtom>();
    // The base pointer type is spelled out because the atoms have different classes. Each gets its
    // node before the cases run, since the hooks post to nodes.
    for (kvl::core::EngineObject* atom : std::initializer_list<kvl::core::EngineObject*>{
             arpeggiator.get(), sequencer.get(), event.get(), mute.get(), extract.get(), filter.get(),
             voice.get()})
        bench.giveNode(*atom);

    using Rows = std::vector<Row>;
    const auto message = &HookBench::message;
    // Each case has the rows expected from the change and, in some, a last field for its second
    // application: an empty list there means that repeating the value posts nothing. The mute atom
    // sends the opposite of its attribute, so invert true arrives as false. The cases that post
    // only on a change use 64-bit integers, the others 32-bit ones.
    const HookCase cases[] = {
        {"arpeggiator alignment delay 512",
         [&] { arpeggiator->applyTransportTimeAlignmentDelay(512); },
         {message(*arpeggiator, 0, {512})}},
        {"step sequencer alignment delay -64",
         [&] { sequencer->applyTransportTimeAlignmentDelay(-64); },
         {message(*sequencer, 0, {-64})}},
        {"event_value -100", [&] { event->applyEventValue(-100); }, {message(*event, 0, {-100})}},
        {"invert true", [&] { mute->applyInvert(true); }, {message(*mute, 0, {false})}},
        {"invert false", [&] { mute->applyInvert(false); }, {message(*mute, 0, {true})}},
        {"parameter_type pitch_bend",
         [&] { extract->applyParameterType(&atoms::MidiParameterType::values[2]); },
         {message(*extract, 0, {2})}},
        {"channel 15", [&] { extract->applyChannel(15); }, {message(*extract, 1, {15})}},
        {"index 127", [&] { extract->applyIndex(127); }, {message(*extract, 2, {127})}},
        // The generated hooks of these classes post on a change only.
        {"comparison equal",
         [&] { filter->applyComparison(&atoms::Comparison::values[0]); },
         {message(*filter, 0x4000034A, {std::int64_t(0)})},
         Rows{}},
        {"high_key 60",
         [&] { voice->applyHighKey(60); },
         {message(*voice, 0x40000357, {std::int64_t(60)})},
         Rows{}},
        {"low_key 12",
         [&] { voice->applyLowKey(12); },
         {message(*voice, 0x40000356, {std::int64_t(12)})},
         Rows{}},
        {"keytrack true", [&] { voice->applyKeytrack(true); }, {message(*voice, 0x400003C4, {true})}, Rows{}},
    };
    expectEachAppliedTwice(bench, cases);
    // The attributes are read after all cases have run, so they show the last value applied: -100
    // fits the signed range of -128 to 127, and the last invert case was the false one.
    EXPECT_EQ(event->getEventValue(), -100) << "survives the 8-bit field";
    EXPECT_EQ(extract->getChannel(), 15);
    EXPECT_FALSE(mute->getInvert());
}

// A node that keeps a copy of each table snapshot it receives.
class TableNode final : public kvl::mirror::EngineObjectNode
{
public:
    using EngineObjectNode::EngineObjectNode;

    // The snapshot belongs to the message's arguments, so its cells are copied here and no pointer
    // to it is kept. The two assertions leave the method before the cast if another message or
    // argument arrives.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        ASSERT_EQ(messageId, engine::LookupTableAtomProcessor::setTable);
        ASSERT_EQ(arguments->tag(0), engine::Arguments::Tag::ownedObject);
        const auto& table = dynamic_cast<const engine::TableSnapshot&>(*arguments->ownedObjectAt(0));
        tables.push_back({table.rows(), table.columns(), {table.data(), table.data() + table.cellCount()}});
    }

    // Compares the counts as well as the cells, so a 2 x 3 grid does not equal a 3 x 2 one with
    // the same six values.
    struct Table
    {
        std::uint32_t rows;
        std::uint32_t columns;
        std::vector<double> cells;
        bool operator==(const Table&) const = default;
    };
    std::vector<Table> tables;
};

// The grid reaches the node row by row; counts larger than the rows and cells give zeros where
// nothing exists, and smaller ones cut the grid.
// The compensation delays post their delay in every case, with the delay line (audio) or queue
// (notes) the processors take over made here on the model thread.
TEST(AtomHooks, CompensationDelaysPostTheirDelayWithWhatTheProcessorsTakeOver)
{
    HookBench bench;
    auto delay = bench.make<atoms::DelayCompensationAtom>();
    auto noteDelay = bench.make<atoms::NoteDelayCompensationAtom>();
    bench.giveNode(*delay);
    bench.giveNode(*noteDelay);
    // The same delay is applied in both passes and has to be posted both times; a hook that
    // skipped unchanged values would fail in the second.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        delay->applyCompensationDelay(441);
        noteDelay->applyCompensationDelay(441);
        const std::vector<Row> rows = bench.commit();
        // An assertion, because the rows are indexed right after it. They come in the order of the
        // two calls above.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].object, delay.get());
        EXPECT_EQ(rows[1].object, noteDelay.get());
        for (const Row& row : rows) {
            EXPECT_EQ(row.command, kvl::mirror::EngineCommand::Type::message);
            EXPECT_EQ(row.id, 0);
            // The second argument is a pointer that the test cannot know in advance, so the rows
            // are checked field by field and the pointer only for not being null.
            ASSERT_EQ(row.arguments.size(), 2u);
            EXPECT_EQ(row.arguments[0], Argument{std::int32_t(441)});
            ASSERT_TRUE(std::holds_alternative<const void*>(row.arguments[1]));
            EXPECT_NE(std::get<const void*>(row.arguments[1]), nullptr);
        }
    }
}

TEST(AtomHooks, UpdateTableOnEnginePostsTheGridRowByRow)
{
    HookBench bench;
    auto table = bench.make<atoms::ContinuousLookupTableAtom>();
    // The test keeps the plain pointer to look at the tables and leaves the node to the atom that
    // adopts it.
    auto* node = new TableNode(table.get());
    table->adoptEngineNodeForTesting(node);
    for (std::int32_t r = 0; r < 2; ++r) {
        auto row = atoms::LookupTableRow::newInstance();
        for (std::int32_t c = 0; c < 3; ++c) {
            auto cell = atoms::LookupTableCell::newInstance();
            // Numbers the cells 1 to 6 row by row: row 1, column 2 gets 1 + 3 + 2 = 6. A grid sent
            // by columns would show at once.
            cell->applyValue(1.0 + 3 * r + c);
            row->insertCell(cell.get(), c);
        }
        table->insertRowData(row.get(), r);
    }
    // A third row of one cell: the counts promise more than it holds.
    auto shortRow = atoms::LookupTableRow::newInstance();
    auto lone = atoms::LookupTableCell::newInstance();
    lone->applyValue(7.0);
    shortRow->insertCell(lone.get(), 0);

    // The two counts are what the atom is told, whatever rows it really holds; the cells are what
    // the node must receive, always rows times columns of them.
    struct Case
    {
        const char* name;
        std::int32_t rows;
        std::int32_t columns;
        bool third;
        std::vector<double> cells;
    };
    // With 3 x 4 over the 2 x 3 grid, each existing row gets one zero at its end and the missing
    // third row is four zeros. With the short row, 7 is followed by two zeros.
    const Case cases[] = {
        {"2 x 3", 2, 3, false, {1, 2, 3, 4, 5, 6}},
        {"3 x 4 of 2 x 3", 3, 4, false, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
        {"3 x 3 with a short row", 3, 3, true, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {"1 x 2", 1, 2, true, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check of the row count keeps the row from being inserted twice. It stays in the
        // table afterwards, so the order of the cases matters: 1 x 2 is cut from three rows.
        if (c.third && table->rowDataCount() == 2)
            table->insertRowData(shortRow.get(), 2);
        table->applyRowCount(c.rows);
        table->applyColumnCount(c.columns);
        node->tables.clear();
        table->updateTableOnEngine();
        // No rows come back because this node is the test's own and not one from the bench; the
        // commit is still what delivers the snapshot to it.
        EXPECT_TRUE(bench.commit().empty());
        // Exactly one table per round, although both counts were applied in the same batch: only
        // updateTableOnEngine() sends the grid.
        ASSERT_EQ(node->tables.size(), 1u);
        EXPECT_EQ(node->tables[0],
                  (TableNode::Table{std::uint32_t(c.rows), std::uint32_t(c.columns), c.cells}));
    }
}

// Gives null if the copy is not a T, so callers assert on the result first. The typed pointer is
// made while the untyped one still holds the copy, which would otherwise be destroyed with its
// last reference.
template <class T> SmartPtr<T> cloneOf(T& source)
{
    SmartPtr<olvest::core::ModelObject> copy = olvest::core::CloneInformation::cloneObject(&source);
    return SmartPtr<T>(dynamic_cast<T*>(copy.get()));
}

TEST(AtomHooks, ClonesResetTheEngineFields)
{
    HookBench bench;
    auto sequencer = bench.make<atoms::StepSequencerAtom>();
    // The values set in this test differ from the defaults that the clone has to return to, so a
    // field that was copied by mistake shows.
    sequencer->applyTransportTimeAlignmentDelay(300);
    sequencer->applyChannelCount(&kvl::core::ChannelCount::values[2]);
    auto sequencerCopy = cloneOf(*sequencer);
    ASSERT_NE(sequencerCopy, nullptr);
    EXPECT_EQ(sequencerCopy->getTransportTimeAlignmentDelay(), 0);
    // The channel count is kept: only what the engine side provides is reset, not the settings of
    // the atom.
    EXPECT_EQ(sequencerCopy->getChannelCount(), &kvl::core::ChannelCount::values[2]);

    auto delay = bench.make<atoms::NoteDelayCompensationAtom>();
    delay->applyCompensationDelay(128);
    auto delayCopy = cloneOf(*delay);
    ASSERT_NE(delayCopy, nullptr);
    EXPECT_EQ(delayCopy->getCompensationDelay(), 0);

    auto gain = bench.make<atoms::DynamicsGainComputerAtom>();
    auto helper = kvl::core::EngineSharedMemoryHelper::newInstance();
    gain->setEngineAnalysisHelper(helper.get());
    gain->applyEngineLevelMin(-40.0);
    gain->applyEngineLevelMax(0.5);
    gain->applyAbsoluteDelayRelativeToInput(64);
    gain->applyDisplayInputMin(-60.0);
    gain->applyDisplayInputMax(6.0);
    gain->applyDisplayOutputMin(-30.0);
    auto gainCopy = cloneOf(*gain);
    ASSERT_NE(gainCopy, nullptr);
    // The engine's levels, the delay and the helper start afresh, while the display ranges below
    // are copied as they are.
    EXPECT_EQ(gainCopy->getEngineLevelMin(), 0.0);
    EXPECT_EQ(gainCopy->getEngineLevelMax(), 0.0);
    EXPECT_EQ(gainCopy->getAbsoluteDelayRelativeToInput(), 0);
    EXPECT_EQ(gainCopy->getEngineAnalysisHelper(), nullptr);
    EXPECT_EQ(gainCopy->getDisplayInputMin(), -60.0);
    EXPECT_EQ(gainCopy->getDisplayInputMax(), 6.0);
    EXPECT_EQ(gainCopy->getDisplayOutputMin(), -30.0);
    // Resetting the clone must not touch the atom it was made from.
    EXPECT_EQ(gain->getEngineAnalysisHelper(), helper.get());
    // Without a helper the copy still gets its node.
    gainCopy->setEngineContext(&bench.context);
    EXPECT_NE(gainCopy->getEngineNode(), nullptr);
}

// Media items as the tests see them: each acquisition is recorded, and the references still held
// are counted.
class FakeMedia final : public engine::MediaItemSource
{
public:
    // An empty path gives null and is not recorded. Every other call gives a new reference, even
    // for the same path, so each one has to be released separately.
    engine::MediaItemReference* acquireSampleMediaItem(const base::core::String& path,
                                                       std::uint64_t offset) override
    {
        if (path.length() == 0)
            return nullptr;
        acquired.emplace_back(path.toUtf8(), offset);
        ++held;
        return new engine::MediaItemReference{nullptr};
    }
    // Null is accepted and not counted. A real reference must come back exactly once, as it is
    // deleted here.
    void releaseReference(engine::MediaItemReference* handle) override
    {
        if (!handle)
            return;
        --held;
        delete handle;
    }

    std::vector<std::pair<std::string, std::uint64_t>> acquired;
    // Goes up with each acquisition and down with each release, so zero at the end means that
    // every reference came back.
    std::int32_t held = 0;
};

// A node that takes each sample handle it receives, as a processor swaps its own in, and gives the
// one it held back with the message.
class SampleNode final : public kvl::mirror::EngineObjectNode
{
public:
    // The node starts with an empty handle that remembers the media source, so the source has to
    // outlive the node.
    SampleNode(kvl::core::EngineObject* object, engine::MediaItemSource& media)
        : EngineObjectNode(object), held(media, nullptr)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        ASSERT_EQ(messageId, kvl::common_atoms::line::sample_reference_atom::message::mediaItem);
        ASSERT_EQ(arguments->tag(0), engine::Arguments::Tag::ownedObject);
        // After the swap the message carries the node's earlier handle, so that one is released
        // together with the message and not inside this call.
        held.swap(dynamic_cast<engine::MediaItemHandle&>(*arguments->ownedObjectAt(0)));
        ++received;
    }

    engine::MediaItemHandle held;
    std::int32_t received = 0;
};

TEST(AtomHooks, SampleHandlesGoBackToTheMediaItems)
{
    // Declared outside the inner block so that it outlives the bench and the nodes, whose handles
    // still go back to it when the block ends.
    FakeMedia media;
    {
        HookBench bench;
        bench.context.setMedia(&media);

        // Without a node the path is stored and no item is opened.
        auto idle = bench.make<atoms::SampleReferenceAtom>();
        idle->applyLocalPlaybackPath(base::core::String("drums.wav"));
        EXPECT_EQ(idle->getLocalPlaybackPath(), base::core::String("drums.wav"));
        EXPECT_TRUE(media.acquired.empty());

        auto atom = bench.make<atoms::SampleReferenceAtom>();
        auto* node = new SampleNode(atom.get(), media);
        atom->adoptEngineNodeForTesting(node);
        // Separates what a path opens from what the node holds afterwards, so a path that opens
        // nothing can still be required to replace the earlier handle.
        struct Case
        {
            const char* path;
            std::optional<std::pair<std::string, std::uint64_t>> opened;
            bool holds;
        };
        // The part after the question mark is the offset: "kit.wav?1024" opens kit.wav at 1024,
        // and "snare.wav" without one opens at 0. The repeated path is opened again and not
        // skipped. The empty path and the offset "x", which is no number, open nothing and leave
        // the node with an empty handle.
        const Case cases[] = {
            {"kit.wav?1024", std::pair<std::string, std::uint64_t>{"kit.wav", 1024}, true},
            {"kit.wav?1024", std::pair<std::string, std::uint64_t>{"kit.wav", 1024}, true},
            {"", std::nullopt, false},
            {"kit.wav?x", std::nullopt, false},
            {"snare.wav", std::pair<std::string, std::uint64_t>{"snare.wav", 0}, true},
        };
        std::int32_t received = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            media.acquired.clear();
            atom->applyLocalPlaybackPath(base::core::String(c.path));
            // The batch comes back, with the handle that the node gave up.
            bench.commit();
            // Needed for the count below: in the second case both the new handle and the replaced
            // one are held until the returned batch is disposed of here, which takes the count
            // from 2 back to 1.
            bench.queue.runModelActions();
            // Each case delivers one message, also those that open nothing; otherwise the node
            // would keep playing from the earlier item.
            EXPECT_EQ(node->received, ++received);
            EXPECT_EQ(media.acquired.empty(), !c.opened.has_value());
            if (c.opened) {
                ASSERT_EQ(media.acquired.size(), 1u);
                EXPECT_EQ(media.acquired[0], *c.opened);
            }
            // Only the node's handle is still held; the one it gave up went back with the message.
            EXPECT_EQ(node->held.reference() != nullptr, c.holds);
            EXPECT_EQ(media.held, c.holds ? 1 : 0);
        }
        EXPECT_EQ(atom->getLocalPlaybackPath(), base::core::String("snare.wav"));

        // A message dropped because the engine is gone holds nothing either.
        bench.context.detach(&bench.queue);
        atom->applyLocalPlaybackPath(base::core::String("hat.wav"));
        EXPECT_EQ(media.held, 1);
        bench.context.attach(&bench.queue);
    }
    EXPECT_EQ(media.held, 0) << "the node's handle went back with the node";
}

// A sampler resource of the core module whose node the test makes.
class TestResource final : public kvl::core::MultisampleResource
{
public:
    // Counts the calls, which lets the test tell a node that is reused from one that is made
    // again.
    kvl::mirror::EngineObjectNode* createEngineNode() override
    {
        ++nodesMade;
        return new kvl::mirror::EngineObjectNode(this);
    }
    std::int32_t nodesMade = 0;
};

TEST(AtomHooks, APlaybackResourceGetsItsNodeOnceAndItIsPosted)
{
    HookBench bench;
    auto component = bench.make<atoms::SamplerResourceComponent>();
    ASSERT_EQ(component->engineNodeIfCreated(), nullptr);
    SmartPtr<TestResource> resource(new TestResource());
    // The resource was not made by the bench, so the test sets its context itself.
    resource->setEngineContext(&bench.context);

    // Without a node of its own the component posts nothing and makes the resource no node.
    component->setPlaybackResource(resource.get());
    EXPECT_EQ(resource->nodesMade, 0);
    // Takes the resource away again, so the second component starts from a resource that has no
    // node and no user.
    component->setPlaybackResource(nullptr);

    SmartPtr<atoms::SamplerResourceComponent> withNode = bench.make<atoms::SamplerResourceComponent>();
    bench.giveNode(*withNode, HookBench::Children::referenced);
    // Setting the same resource again has to post again, but with the node from the first round:
    // the count of nodes stays at 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        withNode->setPlaybackResource(resource.get());
        // The node has to exist as soon as the setter returns, before the commit, because its
        // address is part of the message.
        ASSERT_NE(resource->engineNodeIfCreated(), nullptr);
        // The address is first converted to the EngineNode base and only then to an untyped
        // pointer. With untyped pointers a base class at another address would compare as
        // different, so the step through the base has to match what the message carries.
        EXPECT_EQ(
            bench.commit(),
            (std::vector<Row>{HookBench::message(*withNode, 0,
                                                 {static_cast<const void*>(static_cast<engine::EngineNode*>(
                                                     resource->engineNodeIfCreated()))})}));
        EXPECT_EQ(resource->nodesMade, 1);
    }
    EXPECT_EQ(withNode->getPlaybackResource(), resource.get());
    // Removing the resource is posted too, as a null pointer, so that the node lets go of the
    // resource's node.
    withNode->setPlaybackResource(nullptr);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(*withNode, 0, {static_cast<const void*>(nullptr)})}));
}

TEST(AtomHooks, APanelOnlyComponentHasANodeOfPanelOnlyInportsThatProcessesNothing)
{
    HookBench bench;
    // Keeps the ports alive and at hand, since removing one later needs its pointer.
    std::vector<SmartPtr<kvl::core::AudioPort>> ports;
    auto label = bench.make<atoms::LabelComponent>();
    // These two ports are inserted before the node exists, so it has to count them while it is
    // being built.
    for (std::int32_t i = 0; i < 2; ++i) {
        ports.push_back(kvl::core::AudioPort::newInstance());
        label->insertInPort(ports.back().get(), i);
    }
    auto* node = dynamic_cast<kvl::mirror::PanelOnlyComponentDummyNode*>(label->getEngineNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->modelObject(), label.get());
    EXPECT_FALSE(node->isDisabled());
    EXPECT_TRUE(node->getProcessFunction().isNone());
    EXPECT_EQ(node->outportCount(), 0);
    EXPECT_EQ(node->getOutport(0), nullptr);
    EXPECT_EQ(node->outportKind(0), engine::PortKind::none);
    // Connecting nothing to an inport only has to return; the counts checked afterwards are
    // unaffected by it.
    node->connectInport(0, nullptr);

    // Also asks for the index just past the last port, which must be of no kind. With a count of 0
    // that is the only kind checked, at index 0.
    const auto expectInports = [&](std::int32_t count) {
        EXPECT_EQ(node->inportCount(), count);
        for (std::int32_t i = 0; i < count; ++i)
            EXPECT_EQ(node->inportKind(i), engine::PortKind::panelOnly) << i;
        EXPECT_EQ(node->inportKind(count), engine::PortKind::none);
    };
    expectInports(2);
    // Later changes of the ports reach the node in the next batch.
    ports.push_back(kvl::core::AudioPort::newInstance());
    label->insertInPort(ports.back().get(), 2);
    bench.commit();
    expectInports(3);
    // Takes out the first of three ports, so two remain and index 2 has to report no kind again.
    label->removeInPort(ports.front().get(), 0);
    bench.commit();
    expectInports(2);
    label->clearInPorts();
    bench.commit();
    expectInports(0);
}

// A device's contents list the nodes of a panel component, a delay placeholder and a sampler
// resource component like any other.
TEST(AtomHooks, ADeviceListsPanelPlaceholderAndSamplerComponentNodes)
{
    HookBench bench;
    auto contents = bench.make<kvl::core::DeviceContents>();
    // The contents get their node before the children are inserted, so each insertion below has to
    // be posted.
    bench.giveNode(*contents);
    // The children are made without the bench and given no nodes; the nodes found at the end of
    // the test exist only because the components were inserted into the contents.
    auto label = atoms::LabelComponent::newInstance();
    auto placeholder = atoms::UserConfigurableProcessingDelayPlaceholderComponent::newInstance();
    auto sampler = atoms::SamplerResourceComponent::newInstance();
    contents->insertChildComponent(placeholder.get(), 0);
    contents->insertChildComponent(label.get(), 1);
    contents->insertChildComponent(sampler.get(), 2);
    // Builds the expected row: the relation stands where a message has its id, followed by the
    // position and the child that was inserted there.
    const auto inserted = [&](kvl::core::EngineObject* child, std::int64_t index) {
        return Row{contents.get(),
                   kvl::mirror::EngineCommand::Type::childInserted,
                   kvl::core::messages::childrenRelation,
                   index,
                   {static_cast<const void*>(child)}};
    };
    // The rows have to come in the order of insertion, with positions 0, 1 and 2, whatever kind of
    // component each child is.
    EXPECT_EQ(bench.commit(), (std::vector<Row>{inserted(placeholder.get(), 0), inserted(label.get(), 1),
                                                inserted(sampler.get(), 2)}));
    // engineNodeIfCreated() is used here so that the check itself does not create the node it is
    // looking for.
    EXPECT_NE(dynamic_cast<kvl::mirror::PanelOnlyComponentDummyNode*>(label->engineNodeIfCreated()), nullptr);
    EXPECT_NE(placeholder->engineNodeIfCreated(), nullptr);
    EXPECT_NE(dynamic_cast<kvl::mirror::SamplerResourceComponentNode*>(sampler->engineNodeIfCreated()),
              nullptr);
    // The children are taken out, and the removal committed, while the test's own pointers still
    // hold them.
    contents->clearChildComponents();
    bench.commit();
}

} // namespace
} // namespace model::test::atom_hooks
