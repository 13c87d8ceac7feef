// The oscillator, LFO and audio atoms on the model side: each hands out the creator of its
// processor, the settings its processors start with, and the commands its setters post reaching
// the processor of every voice.

#include "EngineTestModel.h"

#include "kavel_common_atoms/AmpAndPanAtom.h"
#include "kavel_common_atoms/AudioSwitcherAtom.h"
#include "kavel_common_atoms/DeinterleaveAtom.h"
#include "kavel_common_atoms/FrequencyShifterAtom.h"
#include "kavel_common_atoms/InterleaveAtom.h"
#include "kavel_common_atoms/LfoAtom.h"
#include "kavel_common_atoms/LossyIntegratorAtom.h"
#include "kavel_common_atoms/MultiphaseLfoAtom.h"
#include "kavel_common_atoms/MultiplexerAtom.h"
#include "kavel_common_atoms/MuteAtom.h"
#include "kavel_common_atoms/NoiseAtom.h"
#include "kavel_common_atoms/PhasemodOscillatorAtom.h"
#include "kavel_common_atoms/PhasemodOscillatorBankAtom.h"
#include "kavel_common_atoms/SampleAndHoldAtom.h"
#include "kavel_common_atoms/SampleRateReductionAtom.h"
#include "kavel_common_atoms/SineOscillatorAtom.h"
#include "kavel_common_atoms/SineResonatorAtom.h"
#include "kavel_common_atoms/StereoWidthAtom.h"
#include "kavel_common_atoms/SurgeClassicOscillatorAtom.h"
#include "kavel_common_atoms/TriangleLfoAtom.h"
#include "kavel_common_atoms/VelocityAmpMultiplierAtom.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/DecimalPort.h"
#include "kavel_core/IntegerPort.h"
#include "kavel_core/TriggerPort.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace model::test::signal_atoms {
namespace {

using base::core::SmartPtr;
using kvl::core::Atom;
using kvl::core::ChannelCount;
using kvl::mirror::AbstractAtomNode;
namespace atoms = kvl::common_atoms;

// Used as plain indices into ChannelCount::values, so they have to follow the order in which that
// enumeration lists its values.
constexpr std::int32_t mono = 2, stereo = 3; // channel_count ordinals

// Port makers by letter: m mono, s stereo, i integer, b boolean, t trigger, d decimal value.
class SignalAtomsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model is brought up before the first atom or port is created, and the context has
        // its queue and format before setUp hands it to an atom.
        engineModel();
        context.attach(&queue);
        context.setFormat({48000, 64});
    }
    void TearDown() override
    {
        // The order matters: the slice empties the queue while the nodes its commands may concern
        // still exist, then the nodes are deleted, then the atoms released, and the context lets
        // go of the queue last. An atom that has no node yields null here, which delete accepts.
        runSlice();
        for (auto& atom : atoms_)
            delete atom->engineNodeIfCreated();
        atoms_.clear();
        context.detach(&queue);
    }
    SmartPtr<kvl::core::Port> port(char kind)
    {
        SmartPtr<kvl::core::Port> p;
        switch (kind) {
        case 'm':
        case 's': {
            auto audio = kvl::core::AudioPort::newInstance();
            // The channel count is set before the port goes into an atom, so the atom sees the
            // final width from the start: 'm' picks values[2] and 's' picks values[3].
            audio->applyChannelCount(&ChannelCount::values[kind == 'm' ? mono : stereo]);
            p = audio;
            break;
        }
        case 'i':
            p = kvl::core::IntegerPort::newInstance();
            break;
        case 'b':
            p = kvl::core::BooleanPort::newInstance();
            break;
        case 't':
            p = kvl::core::TriggerPort::newInstance();
            break;
        // Every letter not listed above ends up here, not only 'd'.
        default:
            p = kvl::core::DecimalPort::newInstance();
            break;
        }
        // The fixture keeps its own reference, because setUp passes the atom a raw pointer from a
        // temporary SmartPtr. ports_ is released with the fixture, after TearDown has cleared the
        // atoms.
        ports_.push_back(p);
        return p;
    }
    // Creates an atom with untouched settings, gives it its ports and registers it in atoms_ so
    // that TearDown deletes its node. A test that must change settings before the ports exist
    // calls newInstance and setUp itself and then has to push the atom into atoms_ on its own.
    template <class A> SmartPtr<A> make(const char* inputs, const char* outputs)
    {
        SmartPtr<A> atom = A::newInstance();
        setUp(*atom, inputs, outputs);
        atoms_.push_back(atom);
        return atom;
    }
    // Each string describes one side of the atom, and a letter's position is its port index: "mt"
    // makes a mono input 0 and a trigger input 1. An empty string makes no ports on that side, as
    // for the inputs of the noise atom.
    void setUp(Atom& atom, const char* inputs, const char* outputs)
    {
        atom.setEngineContext(&context);
        for (std::int32_t i = 0; inputs[i]; ++i)
            atom.insertInPort(port(inputs[i]).get(), i);
        for (std::int32_t i = 0; outputs[i]; ++i)
            atom.insertOutPort(port(outputs[i]).get(), i);
    }
    // The cast is unchecked, so this suits only atoms whose engine node derives from
    // AbstractAtomNode.
    static AbstractAtomNode& nodeOf(Atom& atom)
    {
        return static_cast<AbstractAtomNode&>(*atom.getEngineNode());
    }
    // Looks at processor 0 only, which is enough here because the atoms stand outside any
    // polyphonic module. A processor of another type makes the reference cast throw std::bad_cast,
    // which fails the test.
    template <class P> static P& processorOf(Atom& atom)
    {
        return dynamic_cast<P&>(*nodeOf(atom).processor(0));
    }
    // Plays both sides of one exchange in a single thread: the model's pending commands are closed
    // into a batch, the engine side applies it, and then the actions meant for the model run.
    // Swapping the first two calls would leave the new commands waiting for the next slice.
    void runSlice()
    {
        queue.commitBatch();
        queue.drainBatches();
        queue.runModelActions();
    }

    // Declared before the context, so it is destroyed after it.
    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    std::vector<SmartPtr<Atom>> atoms_;
    std::vector<SmartPtr<kvl::core::Port>> ports_;
};

TEST_F(SignalAtomsTest, EachAtomHandsOutTheCreatorOfItsProcessor)
{
    struct Row
    {
        SmartPtr<Atom> atom;
        const char* typeName;
    };
    // The letters must match the inputs the processor expects in number, since the loop compares
    // both counts. For example "smmi" gives the first atom four inputs, so its processor has to
    // report four.
    const Row rows[] = {
        {make<atoms::AmpAndPanAtom>("smmi", "s"), "engine::MixerModuleProcessor"},
        {make<atoms::AudioSwitcherAtom>("ssb", "s"), "engine::FadingAudioSwitcherProcessor"},
        {make<atoms::DeinterleaveAtom>("s", "mm"), "engine::DeinterleaveProcessor"},
        {make<atoms::FrequencyShifterAtom>("sm", "s"), "engine::FrequencyShifterAtomProcessor"},
        {make<atoms::InterleaveAtom>("mm", "s"), "engine::InterleaveProcessor"},
        {make<atoms::LossyIntegratorAtom>("m", "m"), "engine::LossyIntegratorProcessor"},
        {make<atoms::MultiplexerAtom>("immm", "m"), "engine::MultiplexerAtomProcessor"},
        {make<atoms::MuteAtom>("sb", "s"), "engine::MuteAtomProcessor"},
        {make<atoms::NoiseAtom>("", "s"), "engine::NoiseProcessor"},
        {make<atoms::SampleAndHoldAtom>("mt", "m"), "engine::SampleAndHoldProcessor"},
        {make<atoms::SampleRateReductionAtom>("mm", "m"), "engine::SampleRateReductionAtomProcessor"},
        {make<atoms::SineOscillatorAtom>("m", "m"), "engine::SineOscillatorProcessor"},
        {make<atoms::StereoWidthAtom>("sm", "s"), "engine::StereoWidthAtomProcessor"},
        {make<atoms::VelocityAmpMultiplierAtom>("smm", "s"), "engine::VelocityAmpMultiplierAtomProcessor"},
        {make<atoms::LfoAtom>("mitbmb", "m"), "engine::LfoAtomProcessor"},
        {make<atoms::MultiphaseLfoAtom>("mim", "mm"), "engine::MultiphaseLfoAtomProcessor"},
        {make<atoms::TriangleLfoAtom>("m", "m"), "engine::TriangleLfoProcessor"},
        {make<atoms::PhasemodOscillatorAtom>("mm", "m"), "engine::PhasemodOscillatorAtomProcessor"},
        {make<atoms::PhasemodOscillatorBankAtom>("mmmmmmmmm", "mmmm"),
         "engine::PhasemodOscillatorBankAtomProcessor"},
        {make<atoms::SineResonatorAtom>("dmm", "m"), "engine::SineResonatorAtomProcessor"},
        {make<atoms::SurgeClassicOscillatorAtom>("mmmmmmmit", "s"),
         "engine::SurgeClassicOscillatorAtomProcessor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeName);
        const engine::ProcessorCreator* creator = row.atom->getProcessorCreator();
        ASSERT_NE(creator, nullptr);
        // Asking twice has to give the same pointer, so the creator is not built anew on each
        // call.
        EXPECT_EQ(creator, row.atom->getProcessorCreator());
        EXPECT_EQ(creator->typeName(), base::core::String(row.typeName));
        AbstractAtomNode& node = nodeOf(*row.atom);
        // An assertion rather than an expectation, because the lines below dereference processor
        // 0.
        ASSERT_EQ(node.processorCount(), 1);
        auto* processor = node.processor(0);
        // The address must be a multiple of 64 bytes.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(processor) % 64, 0u);
        EXPECT_EQ(processor->inportCount(), row.atom->inPortsCount());
        EXPECT_NE(processor->getOutport(0), nullptr);
    }
}

TEST_F(SignalAtomsTest, ProcessorsStartWithTheAtomsSettings)
{
    // The settings are applied before the ports and before the node is first asked for, so the
    // values read back are the ones the processor was constructed with. No slice is run in this
    // test, so nothing could have arrived through the queue.
    auto sine = atoms::SineOscillatorAtom::newInstance();
    sine->applyHighQuality(true);
    setUp(*sine, "m", "m");
    atoms_.push_back(sine);
    EXPECT_TRUE(processorOf<engine::SineOscillatorProcessor>(*sine).highQuality());

    auto lfo = atoms::LfoAtom::newInstance();
    lfo->applyBipolar(false);
    lfo->applyTransportTimeAlignmentDelay(96);
    setUp(*lfo, "mitbmb", "m");
    atoms_.push_back(lfo);
    EXPECT_FALSE(processorOf<engine::LfoAtomProcessor>(*lfo).bipolar());
    EXPECT_EQ(processorOf<engine::LfoAtomProcessor>(*lfo).delay(), 96);

    auto bank = atoms::PhasemodOscillatorBankAtom::newInstance();
    std::vector<float> matrix(20, 0.0f);
    // One entry inside the matrix and the last of the 20 are set, so a copy that is shifted or cut
    // short shows up. Both values are exact in binary, which allows comparing with ==.
    matrix[5] = 0.5f;
    matrix[19] = -1;
    bank->applyOperatorMatrix(matrix);
    setUp(*bank, "mmmmmmmmm", "mmmm");
    atoms_.push_back(bank);
    const engine::OperatorMatrix& started =
        processorOf<engine::PhasemodOscillatorBankAtomProcessor>(*bank).matrix();
    EXPECT_EQ(started[5], 0.5f);
    EXPECT_EQ(started[19], -1.0f);
}

TEST_F(SignalAtomsTest, SettersReachTheProcessorsBuiltBeforeThem)
{
    auto sine = make<atoms::SineOscillatorAtom>("m", "m");
    auto mute = make<atoms::MuteAtom>("mb", "m");
    auto lfo = make<atoms::LfoAtom>("mitbmb", "m");
    auto resonator = make<atoms::SineResonatorAtom>("dmm", "m");
    auto bank = make<atoms::PhasemodOscillatorBankAtom>("mmmmmmmmm", "mmmm");
    runSlice();
    sine->applyHighQuality(true);
    mute->applyInvert(true);
    lfo->applyBipolar(false);
    // A negative delay, so that the sign is checked as well as the size.
    lfo->applyTransportTimeAlignmentDelay(-12);
    resonator->applyIsFreqExponentialPitch(true);
    // Each entry holds its own index, so a misplaced entry shows: only position 17 holds 17.0.
    std::vector<float> matrix(20);
    for (std::size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = float(i);
    bank->applyOperatorMatrix(matrix);
    // Anything the setters have queued is applied here, before the processors are read.
    runSlice();
    EXPECT_TRUE(processorOf<engine::SineOscillatorProcessor>(*sine).highQuality());
    EXPECT_FALSE(processorOf<engine::LfoAtomProcessor>(*lfo).bipolar());
    EXPECT_EQ(processorOf<engine::LfoAtomProcessor>(*lfo).delay(), -12);
    EXPECT_EQ(processorOf<engine::PhasemodOscillatorBankAtomProcessor>(*bank).matrix()[17], 17.0f);
    EXPECT_TRUE(mute->getInvert());
    EXPECT_TRUE(resonator->getIsFreqExponentialPitch());
    EXPECT_TRUE(processorOf<engine::SineResonatorAtomProcessor>(*resonator).exponentialPitch());
    // The model's own copy is compared in full, while the processor's is sampled at one entry.
    EXPECT_EQ(bank->getOperatorMatrix(), matrix);
}

} // namespace
} // namespace model::test::signal_atoms
