// The engine side of atoms on the model thread: voices from the enclosing generic module, the
// creation record from ports and oversampling, and new processor sets posted to the node.

#include "EngineTestModel.h"

#include "kavel_core/AudioPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/ModulationSourceAtom.h"
#include "kavel_core/Oversampling.h"

#include "engine/core/processors/routing/BoolExpressionProcessor.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include <gtest/gtest.h>

namespace model::test {
namespace {

using base::core::SmartPtr;
using engine::PortKind;
using kvl::mirror::AbstractAtomNode;

// An atom whose processor is the two-input "a&b".
class AndAtom : public kvl::core::ModulationSourceAtom
{
public:
    const engine::ProcessorCreator* getProcessorCreator() const override
    {
        return &engine::ProcessorCreatorSingleton<engine::BoolAndProcessor>::instance();
    }
};

// The fixture joins an atom with two boolean inputs and one boolean output to a context and its
// command queue. Nothing posted to that queue is carried out until a test calls runSlice(), so a
// test can look at the node both before and after a change lands.
class AtomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model has to exist before the atom and the ports are made.
        engineModel();
        context.attach(&queue);
        context.setFormat({48000, 128});
        atom = SmartPtr<AndAtom>(new AndAtom);
        atom->bindRelationships();
        atom->setEngineContext(&context);
        // Two inputs, at indexes 0 and 1, match the two operands of the processor the atom names.
        for (std::int32_t i = 0; i < 2; ++i) {
            auto port = kvl::core::BooleanPort::newInstance();
            atom->insertInPort(port.get(), i);
        }
        out = kvl::core::BooleanPort::newInstance();
        atom->insertOutPort(out.get(), 0);
    }
    void TearDown() override
    {
        // The module is null in tests that never call inModule().
        if (module)
            module->clearChildComponents();
        // Work still queued is carried out while the node exists; deleting the node first could
        // leave the queue with commands for a dead object.
        runSlice();
        delete atom->engineNodeIfCreated();
        context.detach(&queue);
    }
    // Puts the atom into a generic module of four voices, with its editor state.
    void inModule(bool monophonic)
    {
        module = kvl::core::DeviceContents::newInstance();
        module->applyPolyphony(4);
        module->insertChildComponent(atom.get(), 0);
        auto state = kvl::core::ComponentEditorState::newInstance();
        state->applyMonophonic(monophonic);
        // The editor state goes in at index 0, the same index as the atom it describes.
        module->insertChildComponentEditorState(state.get(), 0);
    }
    AbstractAtomNode& node() { return static_cast<AbstractAtomNode&>(*atom->getEngineNode()); }
    // Plays both sides on the test's own thread: the batch is closed, carried out as the engine
    // would, and then the actions handed back to the model are run. Draining before committing
    // would miss the latest changes.
    void runSlice()
    {
        queue.commitBatch();
        queue.drainBatches();
        queue.runModelActions();
    }

    // Members are destroyed in reverse order, so the atom goes before the context and the queue it
    // was joined to.
    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    SmartPtr<AndAtom> atom;
    SmartPtr<kvl::core::BooleanPort> out;
    SmartPtr<kvl::core::DeviceContents> module;
};

TEST_F(AtomTest, VoicesFollowTheEditorStateInTheGenericModule)
{
    EXPECT_EQ(atom->voiceCount(), 1); // in no module
    inModule(true);
    // The module offers four voices, but the monophonic editor state wins, so the atom and its
    // node stay at one.
    EXPECT_FALSE(atom->isPolyphonic());
    EXPECT_EQ(atom->voiceCount(), 1);
    EXPECT_EQ(node().processorCount(), 1);
    EXPECT_FALSE(node().isPolyphonic());
}

TEST_F(AtomTest, PolyphonicAtomGetsAProcessorPerVoice)
{
    inModule(false);
    EXPECT_TRUE(atom->isPolyphonic());
    // No slice has run, so the node has its four processors from the moment it is first asked for.
    EXPECT_EQ(node().processorCount(), 4);
    EXPECT_TRUE(node().isPolyphonic());
    EXPECT_EQ(node().voiceCount(), 4);
}

TEST_F(AtomTest, CreationRecordTakesPortKindsOversamplingAndFormat)
{
    auto audio = kvl::core::AudioPort::newInstance();
    audio->applyChannelCount(&kvl::core::ChannelCount::values[2]); // mono
    // Index 2 follows the two boolean inputs from SetUp(), hence three inputs in the record with
    // the mono one last.
    atom->insertInPort(audio.get(), 2);
    atom->applyOversampling(&kvl::core::Oversampling::values[1]);
    const auto record = atom->makeCreationRecord();
    ASSERT_EQ(record->inputs.count, 3);
    EXPECT_EQ(record->inputs.kinds[0], PortKind::boolParameter);
    EXPECT_EQ(record->inputs.kinds[2], PortKind::audioMono);
    ASSERT_EQ(record->outputs.count, 1);
    EXPECT_EQ(record->outputs.kinds[0], PortKind::boolParameter);
    EXPECT_EQ(record->rateShift, 1);
    EXPECT_EQ(record->format.sampleRate, 48000);
    EXPECT_EQ(record->format.blockSize, 128);
    EXPECT_EQ(record->owner, atom.get());
    atom->removeInPort(audio.get(), 2);
}

TEST_F(AtomTest, ChangesPostANewProcessorSetToTheNode)
{
    AbstractAtomNode& n = node();
    // Kept for comparing addresses and not dereferenced after the swap.
    engine::Processor* before = n.processor(0);
    EXPECT_EQ(n.rateShift(), 0);
    atom->applyOversampling(&kvl::core::Oversampling::values[2]);
    EXPECT_EQ(n.processor(0), before) << "swapped in on the audio thread";
    runSlice();
    EXPECT_NE(n.processor(0), before);
    EXPECT_EQ(n.rateShift(), 2);
    EXPECT_EQ(n.creationRecord()->rateShift, 2);

    // The module's polyphony reaches the node through the hook.
    inModule(false);
    // The node already exists with one processor, so the test calls the hook itself with the
    // module's four voices; the next slice replaces the set.
    atom->polyphonyChanged(4);
    runSlice();
    EXPECT_EQ(n.processorCount(), 4);
    EXPECT_TRUE(n.isPolyphonic());
}

} // namespace
} // namespace model::test
