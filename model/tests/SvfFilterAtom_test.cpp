// The state-variable filter atom: its creator and record, the settings its processors start with,
// the commands its setters post and their way to every voice, and a graph of it run slice after
// slice.

#include "EngineTestModel.h"

#include "kavel_common_atoms/SvfFilterAtom.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/IntegerPort.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace model::test::svf_atom {
namespace {

using base::core::SmartPtr;
using engine::PortKind;
using engine::SvfFilterAtomProcessor;
using kvl::common_atoms::SvfFilterAtom;
using kvl::common_atoms::SvfFilterNonlinearity;
using kvl::common_atoms::SvfFilterResonanceMode;
using kvl::core::ChannelCount;
using kvl::mirror::AbstractAtomNode;
using Tag = engine::Arguments::Tag;

// Direct indices into ChannelCount::values. They are not channel numbers: ordinal 2 stands for one
// channel, 3 for two and 4 for four.
constexpr std::int32_t mono = 2, stereo = 3, quad = 4; // channel_count ordinals
// Shared by the context, the reference processor and the test sources, so their buffers agree in
// length.
constexpr std::int32_t block = 64;

class SvfFilterAtomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engineModel();
        context.attach(&queue);
        context.setFormat({44100, block});
    }
    void TearDown() override
    {
        // Only the polyphony test sets module. Its children are taken out first, so that it no
        // longer holds an atom whose node is about to be deleted, and the slice that follows
        // applies whatever this leaves in the queue.
        if (module)
            module->clearChildComponents();
        runSlice();
        for (auto& atom : atoms_)
            delete atom->engineNodeIfCreated();
        atoms_.clear();
        context.detach(&queue);
    }
    // An atom with the filter's ports: the signal and the output of `channels` (a channel_count
    // ordinal), the type, cutoff, gain, resonance and enable inputs. A new object's integer fields
    // hold zero until the application sends its values; the oversampling is set as it would be.
    SmartPtr<SvfFilterAtom> make(std::int32_t channels = mono)
    {
        SmartPtr<SvfFilterAtom> atom = SvfFilterAtom::newInstance();
        atom->applyInternalOversampling(1);
        atom->setEngineContext(&context);
        // Port positions are fixed: 0 signal, 1 type, 2 to 4 cutoff, gain and resonance, 5 enable.
        // The creation record and the connections in the graph test count on this order.
        atom->insertInPort(audioPort(channels).get(), 0);
        atom->insertInPort(keep(kvl::core::IntegerPort::newInstance()).get(), 1);
        // The three control inputs stay mono whatever the width of the signal; only input 0 and
        // the output follow channels.
        for (std::int32_t i = 2; i < 5; ++i)
            atom->insertInPort(audioPort(mono).get(), i);
        atom->insertInPort(keep(kvl::core::BooleanPort::newInstance()).get(), 5);
        atom->insertOutPort(audioPort(channels).get(), 0);
        atoms_.push_back(atom);
        return atom;
    }
    // Holds a reference for the fixture's lifetime and passes the port through, so that a port can
    // be created, kept and inserted in one expression.
    SmartPtr<kvl::core::Port> keep(SmartPtr<kvl::core::Port> port)
    {
        ports_.push_back(port);
        return port;
    }
    SmartPtr<kvl::core::Port> audioPort(std::int32_t count)
    {
        auto port = kvl::core::AudioPort::newInstance();
        port->applyChannelCount(&ChannelCount::values[count]);
        return keep(port);
    }
    // An atom without a node gets one at this call, built from the settings it has at that moment.
    // Tests therefore choose with care whether a setter comes before or after it.
    static AbstractAtomNode& nodeOf(SvfFilterAtom& atom)
    {
        return static_cast<AbstractAtomNode&>(*atom.getEngineNode());
    }
    // The voice must be below the node's processorCount. A processor of another type throws
    // std::bad_cast instead of being misread.
    static SvfFilterAtomProcessor& processorOf(AbstractAtomNode& node, std::int32_t voice = 0)
    {
        return dynamic_cast<SvfFilterAtomProcessor&>(*node.processor(voice));
    }
    // Commits the model's commands, applies them on the engine side and then runs the actions
    // queued for the model, in that order, so a setter's effect can be seen as soon as this
    // returns.
    void runSlice()
    {
        queue.commitBatch();
        queue.drainBatches();
        queue.runModelActions();
    }

    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    std::vector<SmartPtr<SvfFilterAtom>> atoms_;
    std::vector<SmartPtr<kvl::core::Port>> ports_;
    SmartPtr<kvl::core::DeviceContents> module;
};

TEST_F(SvfFilterAtomTest, CreatorRecordAndTheSettingsProcessorsStartWith)
{
    // One signal width in its three forms: the ordinal given to the port, the port kind expected
    // in the record, and the number of channels expected in the processor.
    struct Row
    {
        std::int32_t channels;
        PortKind kind;
        std::int32_t outportChannels;
    };
    for (const Row& row : {Row{mono, PortKind::audioMono, 1}, Row{stereo, PortKind::audioStereo, 2},
                           Row{quad, PortKind::audioQuad, 4}}) {
        SCOPED_TRACE(row.outportChannels);
        auto atom = make(row.channels);
        const engine::ProcessorCreator* creator = atom->getProcessorCreator();
        ASSERT_NE(creator, nullptr);
        // The second atom is always mono, so for the stereo and quad rows this also shows that the
        // creator does not depend on the width. The width travels in the creation record instead.
        EXPECT_EQ(creator, make()->getProcessorCreator()) << "one creator, made once";
        EXPECT_EQ(creator->typeName(), base::core::String("engine::SvfFilterAtomProcessor"));

        const auto record = atom->makeCreationRecord();
        EXPECT_EQ(record->creator, creator);
        EXPECT_EQ(record->owner, atom.get());
        // Only the first kind varies with the row, in step with make, where the control ports are
        // always mono.
        const PortKind inputs[] = {row.kind,
                                   PortKind::intParameter,
                                   PortKind::audioMono,
                                   PortKind::audioMono,
                                   PortKind::audioMono,
                                   PortKind::boolParameter};
        // Asserted before the loop, so that kinds is not read past its count.
        ASSERT_EQ(record->inputs.count, 6);
        for (std::int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(record->inputs.kinds[i], inputs[i]) << i;
        ASSERT_EQ(record->outputs.count, 1);
        EXPECT_EQ(record->outputs.kinds[0], row.kind);

        // Given no memory to build in, the creator returns null. The create call below allocates
        // for itself, and the unique_ptr takes ownership of the result.
        EXPECT_EQ(creator->constructInPlace(nullptr, *record, {1, 0}), nullptr);
        std::unique_ptr<engine::Processable> made(creator->create(*record, {1, 0}));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 64, 0u);
        auto& processor = dynamic_cast<SvfFilterAtomProcessor&>(*made);
        EXPECT_EQ(processor.channels(), row.outportChannels);
        EXPECT_EQ(processor.inportCount(), atom->inPortsCount());

        // The same width is checked again on the processor the node builds for itself, next to the
        // one created by hand above.
        AbstractAtomNode& node = nodeOf(*atom);
        ASSERT_EQ(node.processorCount(), 1);
        EXPECT_EQ(processorOf(node).channels(), row.outportChannels);
    }

    // The defaults, then the settings as they stand when a set is made (the atom has no node yet,
    // so the setters only store).
    auto atom = make();
    // Read straight from the atom, without a node. The oversampling of 1 comes from make; the
    // other three are as newInstance leaves them.
    const engine::SvfFilterSettings defaults = processorSettings(*atom);
    EXPECT_EQ(defaults.internalOversampling, 1);
    EXPECT_EQ(defaults.nonlinearity, 4); // soft_limit
    EXPECT_EQ(defaults.clipLevel, 0.0);
    EXPECT_EQ(defaults.resonanceMode, 0); // Q
    // Every setting moves away from the value checked above, so one that was not carried over
    // would be noticed.
    atom->applyInternalOversampling(3);
    atom->applyNonlinearity(&SvfFilterNonlinearity::values[2]);
    atom->applyClipLevel(-12);
    atom->applyResonanceMode(&SvfFilterResonanceMode::values[1]);
    const engine::SvfFilterSettings settings = processorSettings(*atom);
    EXPECT_EQ(settings.internalOversampling, 3);
    EXPECT_EQ(settings.nonlinearity, 2);
    EXPECT_EQ(settings.clipLevel, -12.0);
    EXPECT_EQ(settings.resonanceMode, 1);
    // The node is first created here, so the processor starts with the new settings. The setting
    // is in decibels and the processor holds a linear gain: -12 dB gives 10^(-12/20) = 10^-0.6,
    // about 0.25.
    EXPECT_EQ(processorOf(nodeOf(*atom)).clipGain(), float(std::pow(10.0, -0.6)));
}

// A node that notes the commands it applies, with their first entry, and passes them on.
class RecordingNode final : public kvl::mirror::AtomNode
{
public:
    // Both number forms are stored whatever the tag says; a reader should compare only the one
    // that the tag names.
    struct Posted
    {
        std::int32_t id;
        Tag tag;
        std::int32_t int32;
        float real;
    };
    using AtomNode::AtomNode;
    // Notes the command before passing it on, copying the values so that nothing refers to the
    // arguments afterwards. Null arguments, or a count other than one, are noted with Tag::none
    // and zeros. Without the call to the base class the processor would never receive the command.
    void applyAttribute(std::int32_t id, engine::Arguments* arguments) override
    {
        if (arguments && arguments->count() == 1)
            posted.push_back({id, arguments->tag(0), arguments->int32At(0), arguments->floatAt(0)});
        else
            posted.push_back({id, Tag::none, 0, 0});
        AtomNode::applyAttribute(id, arguments);
    }
    std::vector<Posted> posted;
};

TEST_F(SvfFilterAtomTest, EachSetterPostsItsCommandEvenForTheSameValue)
{
    auto atom = make();
    // The node is filled from the model before the atom adopts it, so its processor exists when
    // the reference below is taken. There is no delete here, since TearDown deletes the node that
    // the atom holds.
    auto* node = new RecordingNode(atom.get(), *atom);
    node->syncFromModel();
    atom->adoptEngineNodeForTesting(node);
    const SvfFilterAtomProcessor& processor = processorOf(*node);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* name;
        std::function<void()> set;
        std::int32_t command; // -1: nothing posted
        Tag tag;
        std::int32_t int32;
        float real;
    };
    // The rows run in order on one atom and build on each other: an "again" row repeats the value
    // its predecessor stored. Integers are posted unchanged, even the out-of-range 5, while a clip
    // level is posted as a linear gain, so -6 dB becomes 10^-0.3, about 0.5, and 36 dB becomes
    // 10^1.8, about 63.1.
    const Row rows[] = {
        {"oversampling 3", [&] { atom->applyInternalOversampling(3); }, 0, Tag::int32, 3, 0},
        {"oversampling 3 again", [&] { atom->applyInternalOversampling(3); }, 0, Tag::int32, 3, 0},
        {"oversampling 5, out of range", [&] { atom->applyInternalOversampling(5); }, 0, Tag::int32, 5, 0},
        {"hard_clip", [&] { atom->applyNonlinearity(&SvfFilterNonlinearity::values[1]); }, 1, Tag::int32, 1,
         0},
        {"none", [&] { atom->applyNonlinearity(&SvfFilterNonlinearity::values[0]); }, 1, Tag::int32, 0, 0},
        {"clip level -6 dB", [&] { atom->applyClipLevel(-6); }, 2, Tag::float32, 0,
         float(std::pow(10.0, -0.3))},
        {"clip level 36 dB", [&] { atom->applyClipLevel(36); }, 2, Tag::float32, 0,
         float(std::pow(10.0, 1.8))},
        {"clip level 36 dB again", [&] { atom->applyClipLevel(36); }, 2, Tag::float32, 0,
         float(std::pow(10.0, 1.8))},
        {"clip level NaN", [&] { atom->applyClipLevel(nan); }, -1, Tag::none, 0, 0},
        {"R2", [&] { atom->applyResonanceMode(&SvfFilterResonanceMode::values[1]); }, 3, Tag::int32, 1, 0},
        {"Q", [&] { atom->applyResonanceMode(&SvfFilterResonanceMode::values[0]); }, 3, Tag::int32, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so the size check below counts only what this row's setter posted.
        node->posted.clear();
        row.set();
        runSlice();
        // For the NaN row the slice has run and still nothing may have arrived.
        if (row.command < 0) {
            EXPECT_TRUE(node->posted.empty());
            continue;
        }
        ASSERT_EQ(node->posted.size(), 1u);
        const RecordingNode::Posted& posted = node->posted[0];
        EXPECT_EQ(posted.id, row.command);
        EXPECT_EQ(posted.tag, row.tag);
        if (row.tag == Tag::int32)
            EXPECT_EQ(posted.int32, row.int32);
        else
            EXPECT_EQ(posted.real, row.real);
    }
    // The model keeps the last value of each setter as it was given: 5 is not clamped, and the
    // clip level stays in decibels although the command carried a gain.
    EXPECT_EQ(atom->getInternalOversampling(), 5);
    EXPECT_EQ(atom->getNonlinearity(), &SvfFilterNonlinearity::values[0]);
    EXPECT_EQ(atom->getClipLevel(), 36.0) << "a NaN level is not stored";
    EXPECT_EQ(atom->getResonanceMode(), &SvfFilterResonanceMode::values[0]);
    // Shows that the recorded commands were also applied: 36 dB was the last level posted, as the
    // NaN row sent nothing.
    EXPECT_EQ(processor.clipGain(), float(std::pow(10.0, 1.8))) << "the processor got the commands";
}

TEST_F(SvfFilterAtomTest, CommandsReachTheProcessorOfEveryVoice)
{
    auto atom = make();
    module = kvl::core::DeviceContents::newInstance();
    // The polyphony and the editor state with monophonic off are in place before the node is asked
    // for, and together they give it one processor for each of the four voices.
    module->applyPolyphony(4);
    module->insertChildComponent(atom.get(), 0);
    auto state = kvl::core::ComponentEditorState::newInstance();
    state->applyMonophonic(false);
    module->insertChildComponentEditorState(state.get(), 0);
    AbstractAtomNode& node = nodeOf(*atom);
    ASSERT_EQ(node.processorCount(), 4);

    // A single setter call has to change all four processors. 12 dB is a gain of 10^0.6, about
    // 3.98, and the failing voice is printed with the message.
    atom->applyClipLevel(12);
    runSlice();
    for (std::int32_t voice = 0; voice < 4; ++voice)
        EXPECT_EQ(processorOf(node, voice).clipGain(), float(std::pow(10.0, 0.6))) << voice;
}

// The atom's node filtering a signal slice after slice equals a processor of the engine's own fed
// the same inputs and commands, frame for frame; nothing allocates.
TEST_F(SvfFilterAtomTest, AGraphOfTheAtomFiltersAThousandSlicesWithoutAllocating)
{
    auto atom = make();
    // Set before the node exists, so the node starts at -12 dB, just as the reference does. The
    // reference's settings {1, 4, -12.0, 0} are the oversampling from make, soft_limit, the clip
    // level and the resonance mode Q.
    atom->applyClipLevel(-12);
    AbstractAtomNode& node = nodeOf(*atom);
    SvfFilterAtomProcessor reference(
        engine::testsupport::recordOf({PortKind::audioMono, PortKind::intParameter, PortKind::audioMono,
                                       PortKind::audioMono, PortKind::audioMono, PortKind::boolParameter},
                                      {PortKind::audioMono}, 0, {44100, block}),
        {}, {1, 4, -12.0, 0});

    // A signal near the top of the band, through a 1 kHz lowpass.
    engine::testsupport::AudioSource signal{block, 1};
    // The sign flips on every frame, so one period takes two frames: 22050 Hz at a rate of 44100,
    // far above the 1000 set as cutoff.
    signal.fill([](std::int32_t t, std::int32_t) { return t % 2 ? -0.9f : 0.9f; });
    engine::testsupport::IntSource type{PortKind::intParameter};
    type.events({{engine::carriedEventTime, 0}}); // lowpass12
    engine::testsupport::AudioSource cutoff{block, 1}, gain{block, 1}, resonance{block, 1};
    cutoff.constant({1000});
    gain.constant({1});
    resonance.constant({0.7f});
    // Both filters read the same five sources, so any difference in output comes from the filters.
    // Input 5, the enable port, is left unconnected on both.
    engine::Outport* const sources[] = {&signal.port, &type.port, &cutoff.port, &gain.port, &resonance.port};
    for (std::int32_t port = 0; port < 5; ++port) {
        node.connectInport(port, sources[port]);
        reference.connectInport(port, sources[port]);
    }
    // Both are attached only after their inputs are connected.
    node.attach(nullptr);
    reference.attach(nullptr);
    ASSERT_TRUE(node.isEnabled());

    // Looked up once and read again after every slice, so the loop itself does no lookup.
    const auto& out = *engine::resolvedAudioBuffer(node.getOutport(0));
    const auto& expected = engine::testsupport::outputOf(reference);
    float loudest = 0;
    // Set up after all the preparation, so that only allocations made in the loop count.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // Halfway through, both filters get the same two changes: the atom through its setters and
        // the queue, the reference by direct calls with the matching arguments. 0 dB is a gain of
        // 1, and the nonlinearity goes from soft_limit to none.
        if (slice == 500) {
            // Setters, the commit and the argument objects may allocate, but only within this
            // block. Applying the batch happens after it, under the trap again. The two
            // unique_ptrs are declared later than this object, so they are freed while it is still
            // in force.
            engine::testsupport::AllowAllocation allow;
            atom->applyClipLevel(0);
            atom->applyNonlinearity(&SvfFilterNonlinearity::values[0]);
            queue.commitBatch();
            std::unique_ptr<engine::Arguments> clip(
                engine::Arguments::withFloat(SvfFilterAtomProcessor::clipGainOf(0)));
            std::unique_ptr<engine::Arguments> none(engine::Arguments::withInt32(0));
            reference.applyAttribute(SvfFilterAtomProcessor::setClipGain, clip.get());
            reference.applyAttribute(SvfFilterAtomProcessor::setNonlinearity, none.get());
        }
        // Must run before the node processes the slice. At slice 500 this brings the atom's
        // commands in at the same point where the reference already has them, so the outputs stay
        // equal.
        queue.drainBatches();
        // Even slices run 33 frames and odd ones the full 64, so part-filled blocks are covered
        // and the filter state has to carry over correctly between different lengths.
        const std::int32_t frames = slice % 2 ? block : 33;
        const engine::BlockContext blockContext = engine::testsupport::contextOf(frames);
        node.processFunction()(blockContext);
        reference.processFunction()(blockContext);
        for (std::int32_t i = 0; i < frames; ++i) {
            const float value = engine::testsupport::sampleOf(out, i, 0);
            // Compared exactly, without a tolerance, because both sides should do the same
            // arithmetic on the same input. The assertion stops at the first differing frame and
            // prints its slice and index.
            ASSERT_EQ(value, engine::testsupport::sampleOf(expected, i, 0)) << slice << " " << i;
            ASSERT_TRUE(std::isfinite(value));
            // Only the last ten slices, 485 frames, count towards the peak, so the start-up and
            // the change at slice 500 have died away.
            if (slice >= 990)
                loudest = std::max(loudest, std::abs(value));
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // Rules out silence, which would pass both the equality check and the upper limit below.
    EXPECT_GT(loudest, 0.0f);
    EXPECT_LT(loudest, 0.1f) << "the lowpass takes the top of the band out";
    // Both should stand at a gain of 1, having received the 0 dB level by their different routes.
    EXPECT_EQ(reference.clipGain(), processorOf(node).clipGain());
}

} // namespace
} // namespace model::test::svf_atom
