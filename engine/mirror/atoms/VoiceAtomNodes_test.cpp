// A polyphonic instrument in a generic module of 8 voices: a note feed, the note voice expander,
// one AHDSR envelope per voice and the voice combiner, summed into the module's output.
#include "engine/mirror/atoms/VoiceAtomNodes.h"

#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/conversion/ConversionAtomProcessors.h"
#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"
#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"
#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"
#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/testsupport/ModuleFixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace kvl::mirror::module_test {
namespace voice_atom_test {

using engine::PortKind;
using engine::testsupport::AllocationTrap;

// Writes the note events the test queued for the next slice.
class NoteFeedProcessor : public DynamicPortsAtomProcessor
{
public:
    NoteFeedProcessor(const engine::ProcessorCreationRecord& record,
                      const engine::ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
        // Reserved ahead so that queuing a few notes allocates nothing in the tests that count
        // allocations.
        queued.reserve(64);
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&NoteFeedProcessor::process>(this);
    }
    // Last slice's events are cleared from the outport before the queued ones are copied, and the
    // queue is emptied afterwards, so a queued note goes out in one slice only.
    void process(const engine::BlockContext&)
    {
        auto& buffer = static_cast<engine::EventOutport&>(*outports_[0]).writable<engine::NoteEvent>();
        buffer.clear();
        for (const engine::NoteEvent& e : queued)
            buffer.push(e);
        queued.clear();
    }
    std::vector<engine::NoteEvent> queued;
};

// Constant audio outputs whose values the test sets.
class ConstantsProcessor : public DynamicPortsAtomProcessor
{
public:
    ConstantsProcessor(const engine::ProcessorCreationRecord& record,
                       const engine::ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&ConstantsProcessor::process>(this);
    }
    // Nothing is left to do per slice, because set writes straight into the output's buffer.
    void process(const engine::BlockContext&) {}
    // Writes the first sample only and marks the buffer constant, which makes that sample stand
    // for the whole block.
    void set(std::int32_t port, float value)
    {
        engine::AudioBuffer& b = *engine::audioOutputOf(outports_[std::size_t(port)]);
        b.data()[0] = value;
        b.makeConstant();
    }
};

// A model atom made of plain fields. They have to be filled before the node's syncFromModel, which
// makes the processors from them.
class InstrumentAtom : public AtomModel
{
public:
    // A monophonic atom reports one voice whatever the field holds, so the note feed gets a single
    // processor in an instrument of 8 voices.
    std::int32_t voiceCount() const override { return polyphonic ? voices : 1; }
    bool isPolyphonic() const override { return polyphonic; }
    bool wantsProcessors() const override { return true; }
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<engine::ProcessorCreationRecord>();
        engine::makeCreationRecord(*record, creator, inputs, outputs, 0, TestModule::format);
        return record;
    }
    // In an instrument of 8 voices this makes 8 envelopes, as their atom has perVoice set, but one
    // expander and one combiner, each created with {8, 0}.
    std::unique_ptr<ProcessorSet> createProcessors() override
    {
        return ProcessorSet::make(makeCreationRecord(), voiceCount(), perVoice);
    }

    // Not owned: the creator has to outlive the atom and the records made from it.
    const engine::ProcessorCreator* creator = nullptr;
    engine::PortKindList inputs;
    engine::PortKindList outputs;
    std::int32_t voices = 1;
    bool polyphonic = false;
    bool perVoice = true;
};

// The index of each child in the module, which is the order in which the Instrument constructor
// inserts them. The three sine children follow the output, so the first six indices are the same
// with and without them.
enum Child {
    feedChild,
    constantsChild,
    expanderChild,
    envelopeChild,
    combinerChild,
    outChild,
    frequencyChild, // with a sine per voice: the key as a frequency,
    sineChild,      // the sine,
    gainChild       // and the sine times the envelope, which the combiner sums
};
// The constants' outputs: the envelope's eight parameters, then the combiner's release time.
constexpr float envelopeParameters[] = {0.002f, 0, 0, 0.05f, 0, 0.5f, 0.02f, 0};
constexpr std::int32_t releaseTimePort = 8;

// A whole module that a test can play slice by slice. Notes enter through the feed's queue, pass
// through the expander to the envelopes and are summed by the combiner; the accessors below reach
// into each stage to check its state.
struct Instrument
{
    static constexpr std::int32_t voices = 8;

    // Inserts the children in the order of Child, connects them, finishes the module and sets the
    // constants last. With withSine, the combiner sums a sine shaped by the envelope; without it,
    // the bare envelope, which makes levels easy to compare.
    explicit Instrument(bool withSine = false) : module(voices, -90.0, 0.01)
    {
        const auto audio = PortKind::audioMono;
        add<AtomNode>(engine::ProcessorCreatorSingleton<NoteFeedProcessor>::instance(), {}, {PortKind::note},
                      false, true);
        add<AtomNode>(engine::ProcessorCreatorSingleton<ConstantsProcessor>::instance(), {},
                      {audio, audio, audio, audio, audio, audio, audio, audio, audio}, false, true);
        // Polyphonic but not per voice: one expander serves all 8 voices. Its output 0 carries the
        // note triggers, and output 1 the key, which the frequency child reads.
        add<PolyphonicNoteVoiceNode>(
            engine::ProcessorCreatorSingleton<engine::PolyphonicNoteVoiceProcessor>::instance(),
            {PortKind::note, PortKind::boolParameter, PortKind::boolParameter, audio,
             PortKind::boolParameter},
            {PortKind::noteTrigger, audio, audio, audio, audio, audio, audio, audio}, true, false);
        // One envelope per voice: inport 0 takes the trigger, inports 1 to 8 the constants.
        // Outport 0 is the level, outport 1 the activity by which the combiner knows that a voice
        // is still on.
        add<AtomNode>(engine::ProcessorCreatorSingleton<engine::AhdsrAtomProcessor>::instance(),
                      {PortKind::noteTrigger, audio, audio, audio, audio, audio, audio, audio, audio},
                      {audio, PortKind::boolParameter}, true, true);
        add<AudioVoiceCombinerAtomNode>(
            engine::ProcessorCreatorSingleton<engine::AudioVoiceCombinerProcessor>::instance(),
            {audio, PortKind::boolParameter, audio}, {PortKind::audioStereo}, true, false);
        auto* out = new AudioProxyOutPortComponentNode(nullptr, PortKind::audioStereo);
        module.insert(out);
        module.node.syncProxies(nullptr, nullptr, out);
        if (withSine) {
            add<AtomNode>(engine::ProcessorCreatorSingleton<engine::KeyToFrequencyProcessor>::instance(),
                          {audio}, {audio}, true, true);
            add<AtomNode>(engine::ProcessorCreatorSingleton<engine::SineOscillatorProcessor>::instance(),
                          {audio}, {audio}, true, true);
            add<AtomNode>(engine::ProcessorCreatorSingleton<engine::MultiplyProcessor>::instance(),
                          {audio, audio}, {audio}, true, true);
            // The reader is named first, as child and inport, then the source, as child and
            // outport: here inport 0 of the frequency child reads outport 1 of the expander.
            module.node.syncConnection(frequencyChild, 0, expanderChild, 1, false);
            module.node.syncConnection(sineChild, 0, frequencyChild, 0, false);
            module.node.syncConnection(gainChild, 0, sineChild, 0, false);
            module.node.syncConnection(gainChild, 1, envelopeChild, 0, false);
        }

        module.node.syncConnection(expanderChild, 0, feedChild, 0, false);
        module.node.syncConnection(envelopeChild, 0, expanderChild, 0, false);
        // Shifted by one, since the envelope's inport 0 is taken by the trigger: constant 0 goes
        // to inport 1, constant 7 to inport 8.
        for (std::int32_t p = 0; p < 8; ++p)
            module.node.syncConnection(envelopeChild, p + 1, constantsChild, p, false);
        module.node.syncConnection(combinerChild, 0, withSine ? gainChild : envelopeChild, 0, false);
        module.node.syncConnection(combinerChild, 1, envelopeChild, 1, false);
        module.node.syncConnection(combinerChild, 2, constantsChild, releaseTimePort, false);
        module.node.syncConnection(outChild, 0, combinerChild, 0, false);
        // The order in which the children run, sources ahead of their readers. Children 6, 7 and 8
        // (frequency, sine and gain) were inserted last but have to run before the combiner, child
        // 4, which sums their result.
        module.finish(withSine ? std::vector<std::int16_t>{0, 1, 2, 3, 6, 7, 8, 4, 5}
                               : std::vector<std::int16_t>{0, 1, 2, 3, 4, 5});

        // The values are written into the processor's own buffers, which constants() finds through
        // the module, so the children have to be in place by now.
        for (std::int32_t p = 0; p < 8; ++p)
            constants().set(p, envelopeParameters[p]);
        constants().set(releaseTimePort, 0.02f);
    }

    // Makes an atom from the arguments, then its node, and inserts the node into the module. The
    // order of the calls matters, as it gives the children their indices.
    template <class Node>
    void add(const engine::ProcessorCreator& creator, engine::PortKindList inputs,
             engine::PortKindList outputs, bool polyphonic, bool perVoice)
    {
        auto atom = std::make_unique<InstrumentAtom>();
        atom->creator = &creator;
        atom->inputs = inputs;
        atom->outputs = outputs;
        atom->voices = voices;
        atom->polyphonic = polyphonic;
        atom->perVoice = perVoice;
        auto* node = new Node(nullptr, *atom);
        node->syncFromModel();
        // Only the pointer moves: the atom stays at its address, so the reference given to the
        // node remains valid.
        atoms.push_back(std::move(atom));
        module.insert(node);
    }

    // The cast is unchecked, so child has to name an atom, which rules out outChild, and the three
    // sine children exist only in an instrument built with them.
    AbstractAtomNode& atom(Child child)
    {
        return static_cast<AbstractAtomNode&>(*module.node.entry(child).node);
    }
    NoteFeedProcessor& feed() { return static_cast<NoteFeedProcessor&>(*atom(feedChild).processor(0)); }
    ConstantsProcessor& constants()
    {
        return static_cast<ConstantsProcessor&>(*atom(constantsChild).processor(0));
    }
    engine::PolyphonicNoteVoiceProcessor& expander()
    {
        return static_cast<engine::PolyphonicNoteVoiceProcessor&>(*atom(expanderChild).processor(0));
    }
    // This atom has a processor for each voice, so voice is a processor index here, whereas the
    // expander and the combiner have processor 0 alone.
    engine::AhdsrAtomProcessor& envelope(std::int32_t voice)
    {
        return static_cast<engine::AhdsrAtomProcessor&>(*atom(envelopeChild).processor(voice));
    }
    engine::AudioVoiceCombinerProcessor& combiner()
    {
        return static_cast<engine::AudioVoiceCombinerProcessor&>(*atom(combinerChild).processor(0));
    }
    std::int32_t state(std::int32_t voice) { return module.node.voiceRecord()[voice]; }
    // Reads the combiner's outport directly, so what the tests compare has not passed through the
    // module's output proxy.
    const engine::AudioBuffer& output() { return *engine::resolvedAudioBuffer(combiner().getOutport(0)); }

    // Runs one block with just these events: assign replaces whatever was still queued.
    void slice(std::initializer_list<engine::NoteEvent> events = {})
    {
        feed().queued.assign(events.begin(), events.end());
        engine::BlockContext context;
        context.frames = TestModule::format.blockSize;
        context.sampleRate = TestModule::format.sampleRate;
        run(context);
    }
    // One slice as the device chain gives it: the module's note input is active while notes come
    // in (which wakes it), and an asleep module is not run.
    void run(const engine::BlockContext& context)
    {
        // This has to come before the function is fetched: an asleep module has none, and the
        // active input is what gives it one again.
        module.node.setInputActive(1, !feed().queued.empty());
        const engine::ProcessFunction& routine = module.node.processFunction();
        if (!routine.isNone())
            routine(context);
    }

    // Declared before the module and so destroyed after it, because the nodes inserted there were
    // made with references to these atoms.
    std::vector<std::unique_ptr<InstrumentAtom>> atoms;
    TestModule module;
};

// Event times count 256 units to a frame, so frame 5 becomes 1280. The second field tells the
// kinds apart: 0 here, 1 in noteOff.
engine::NoteEvent noteOn(std::int32_t frame, std::int32_t key)
{
    return {frame * 256, 0, key, 0.8f, 0, 0, 0, 0};
}
engine::NoteEvent noteOff(std::int32_t frame, std::int32_t key)
{
    return {frame * 256, 1, key, 0.5f, 0, 0, 0, 0};
}

// The voice playing `key`, or -1.
std::int32_t voiceOf(Instrument& instrument, std::int32_t key)
{
    for (std::int32_t v = 0; v < Instrument::voices; ++v) {
        // A voice may have no note, so the pointer is tested before the key is read. If two voices
        // played the same key, the lower one would be returned.
        const auto& voice = instrument.expander().voice(v);
        if (voice.note && voice.note->event.key == key)
            return v;
    }
    return -1;
}

// Notes 0 to 7 take voices 0 to 7. Note 8 finds none free and steals voice 0, and so on up to note
// 11 on voice 3. Keys 60 to 63 are lost that way, which leaves 64 to 71 sounding for the release
// below.
TEST(VoiceAtoms, TwelveNotesFillEightVoicesThenStealRoundRobinAndFadeOut)
{
    Instrument instrument;
    // The combiner is enabled because the envelopes are connected to its audio row; it would be
    // disabled with no voice connected there.
    ASSERT_TRUE(instrument.atom(combinerChild).isEnabled());
    ASSERT_TRUE(instrument.atom(expanderChild).isEnabled());
    const std::int32_t expected[12] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
    for (std::int32_t n = 0; n < 12; ++n) {
        instrument.slice({noteOn(5, 60 + n)});
        EXPECT_EQ(voiceOf(instrument, 60 + n), expected[n]) << "note " << n;
        // Every voice that sounds keeps the module from counting down to sleep.
        EXPECT_EQ(instrument.module.node.countdown(), 0);
        EXPECT_EQ(instrument.module.node.sleepState(), GenericModuleNode::SleepState::awake);
    }
    for (std::int32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(instrument.state(v), engine::ModuleVoiceTable::playing) << v;
        EXPECT_TRUE(instrument.envelope(v).isActive()) << v;
    }
    EXPECT_FALSE(instrument.output().isConstant());

    // Releasing the eight sounding keys: each envelope releases over 20 ms (960 frames), and as
    // its activity ends the combiner ends the voice through deactivateVoice, which puts the
    // envelope back to idle; the sum is then a constant 0.
    instrument.slice({noteOff(16, 64), noteOff(16, 65), noteOff(16, 66), noteOff(16, 67), noteOff(16, 68),
                      noteOff(16, 69), noteOff(16, 70), noteOff(16, 71)});
    // Letting go of a key changes only the envelope's segment. The voice itself goes on playing
    // until the envelope has finished.
    for (std::int32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(instrument.state(v), engine::ModuleVoiceTable::playing) << v;
        EXPECT_EQ(instrument.envelope(v).segment(), engine::AhdsrAtomProcessor::Segment::release) << v;
    }
    // The release begins at frame 16, so its own slice covers 16 of the 960 frames. After 29 more
    // slices of 32 it stands at 944, still sounding, and the slice after this loop brings the last
    // 16.
    for (std::int32_t s = 0; s < 29; ++s) {
        instrument.slice();
        EXPECT_EQ(instrument.module.node.countdown(), 0);
        EXPECT_EQ(instrument.state(0), engine::ModuleVoiceTable::playing) << s;
    }
    instrument.slice();
    for (std::int32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(instrument.state(v), engine::ModuleVoiceTable::idle) << v;
        EXPECT_EQ(instrument.envelope(v).segment(), engine::AhdsrAtomProcessor::Segment::idle) << v;
        EXPECT_FALSE(instrument.envelope(v).isActive()) << v;
    }
    // The slice that ended the voices still held the tail of their release, so the output is
    // constant only from the next one on.
    instrument.slice();
    EXPECT_TRUE(instrument.output().isConstant());
    EXPECT_EQ(instrument.output().data()[0], 0.0f);
    // Every voice has ended and the output stays silent: the module sleeps after its timeout
    // (10 ms), though its atoms are polyphonic, and wakes for the next note.
    for (std::int32_t s = 0;
         s < 40 && instrument.module.node.sleepState() != GenericModuleNode::SleepState::asleep; ++s)
        instrument.slice();
    // The timeout of 10 ms is 480 frames, or 15 slices of 32, so the 40 slices allowed above are
    // ample.
    ASSERT_EQ(instrument.module.node.sleepState(), GenericModuleNode::SleepState::asleep);
    EXPECT_TRUE(instrument.module.node.processFunction().isNone());
    // Freed voices are taken again from the first.
    instrument.slice({noteOn(0, 80)});
    EXPECT_EQ(voiceOf(instrument, 80), 0);
}

// The envelope removed while three voices sound: the combiner lets go of it in every voice, not only
// the first, in the batch that removes it, so the slices after read none of its voice outports once
// the model thread frees it (the sanitizer build checks).
TEST(VoiceAtoms, ARemovedVoiceSourceLeavesEveryVoiceOfTheCombiner)
{
    Instrument instrument;
    instrument.slice({noteOn(0, 60), noteOn(1, 64), noteOn(2, 67)});
    engine::AudioVoiceCombinerProcessor& combiner = instrument.combiner();
    // Row 1 takes the envelope's activity. Voice 2 is checked since the third note plays there,
    // beyond the first voice.
    ASSERT_TRUE(combiner.getPolyphonicInport(1, 2)->isConnected());

    // The test owns the node from here on and frees it itself further down, after it has been
    // taken out of the module. Planning comes first, then the removal, both with the same
    // arguments.
    std::unique_ptr<ComponentNode> envelope(instrument.module.node.entry(envelopeChild).node);
    instrument.module.node.planChildRemoved(0, envelope.get(), envelopeChild);
    instrument.module.node.childRemoved(0, envelope.get(), envelopeChild);
    // Rows 0 and 1 are the ones the envelope fed. Row 2, the release time, comes from the
    // constants and is left out of the check.
    for (std::int32_t v = 0; v < Instrument::voices; ++v) {
        EXPECT_FALSE(combiner.getPolyphonicInport(0, v)->isConnected()) << v;
        EXPECT_FALSE(combiner.getPolyphonicInport(1, v)->isConnected()) << v;
    }
    // The envelopes are freed before the next slices run, so any connection left in the combiner
    // would now lead into released memory.
    envelope.reset();
    instrument.slice({noteOff(0, 60)});
    instrument.slice();
}

TEST(VoiceAtoms, AStoppedVoiceFadesFromItsFrameOverItsReleaseTimeHeldBetweenAMillisecondAndOneSecond)
{
    struct Case
    {
        // The value put on the combiner's release time input.
        float seconds;
        // The time the fade should really take: the value above, held between 0.001 and 1.
        float heldSeconds;
        std::int32_t slices; // until the voice is idle, at 32 frames of 48 kHz
    };
    // The stop comes at frame 16, so the first slice holds 16 frames of the fade. One millisecond
    // is 48 frames: 16 and another 32 make 2 slices. Half a second is 24000 frames: the remaining
    // 23984 fill 749.5 slices, so 750 more and 751 in all. One second is 48000 frames, which gives
    // 1501 in the same way.
    for (const Case& c : {Case{0, 0.001f, 2}, Case{-1, 0.001f, 2}, Case{0.5f, 0.5f, 751}, Case{5, 1, 1501}}) {
        SCOPED_TRACE(c.seconds);
        // Each case gets a new instrument, so that no voice or fade carries over from the one
        // before.
        Instrument instrument;
        instrument.constants().set(releaseTimePort, c.seconds);
        instrument.slice({noteOn(0, 60)});
        for (std::int32_t s = 0; s < 10; ++s)
            instrument.slice();
        // A choke stops every voice at frame 16: gain 1 up to that frame, then the fade.
        instrument.slice({{16 * 256, 8, 60, 0, 0, 0, 0, 0}});
        // Unlike a released key, which leaves the voice playing, a stop puts the voice itself into
        // releasing, and the combiner fades it.
        EXPECT_EQ(instrument.state(0), engine::ModuleVoiceTable::releasing);
        const engine::AudioBuffer& envelope =
            *engine::resolvedAudioBuffer(instrument.envelope(0).getOutport(0));
        // The output is interleaved stereo, so frame i of the left channel is at 2 * i, while the
        // mono envelope is read through its own stride. Equality holds because only one voice
        // sounds.
        for (std::int32_t i = 0; i < 16; ++i)
            ASSERT_EQ(instrument.output().data()[2 * i], envelope.data()[i * envelope.stride]) << i;
        // Frame 16 is where the fade begins and still has full gain; by frame 20 the output has
        // dropped below the envelope.
        EXPECT_FLOAT_EQ(instrument.output().data()[2 * 16], envelope.data()[16 * envelope.stride]);
        EXPECT_LT(instrument.output().data()[2 * 20], envelope.data()[20 * envelope.stride]);
        // At the end of the slice the fade is 16 frames old. Held to 1 ms, or 48 frames, its gain
        // is 1 - 16 / 48, about 0.667.
        EXPECT_NEAR(instrument.combiner().fadeGain(0), 1 - 16 / (c.heldSeconds * 48000), 1e-5);
        // Starts at 1 because the slice with the stop counts as well. The limit of 5000 lets the
        // test fail instead of hanging if the voice does not become idle.
        std::int32_t slices = 1;
        while (instrument.state(0) != engine::ModuleVoiceTable::idle && slices < 5000) {
            instrument.slice();
            ++slices;
        }
        EXPECT_EQ(slices, c.slices);
        EXPECT_EQ(instrument.envelope(0).segment(), engine::AhdsrAtomProcessor::Segment::idle);
    }
}

TEST(VoiceAtoms, VoiceOutportsPastTheExpandersAreNone)
{
    Instrument instrument;
    AbstractAtomNode& expander = instrument.atom(expanderChild);
    // With 8 outputs and 8 voices, (7, 7) is the last valid pair, and each of the calls below goes
    // one past an edge.
    EXPECT_NE(expander.getVoiceOutport(7, 7), nullptr);
    EXPECT_EQ(expander.getVoiceOutport(8, 0), nullptr);
    EXPECT_EQ(expander.getVoiceOutport(0, 8), nullptr);
    EXPECT_EQ(expander.getVoiceOutport(-1, 0), nullptr);
}

// The note voice expander with outputs 2 to 7 unread, as the atom builds it where nothing reads
// them.
class LeanExpanderCreator final : public engine::ProcessorCreator
{
public:
    // Builds into memory supplied by the caller. It passes the same settings as create, so the
    // expander lacks the same rooms whichever way it is made.
    engine::Processable*
    constructInPlace(void* memory, const engine::ProcessorCreationRecord& record,
                     const engine::ProcessorCreationParameters& parameters) const override
    {
        return new (memory) engine::PolyphonicNoteVoiceProcessor(record, parameters, settings);
    }
    engine::Processable* create(const engine::ProcessorCreationRecord& record,
                                const engine::ProcessorCreationParameters& parameters) const override
    {
        return new engine::PolyphonicNoteVoiceProcessor(record, parameters, settings);
    }
    base::core::String typeName() const override { return "lean expander"; }

    // A mask with one bit per output, bit n for output n, naming the outputs built without rooms.
    engine::NoteVoiceSettings settings{engine::NoteVoiceExpanderProcessor::roomlessOutputs};
};

// An output read for the first time gets its rooms through a swap after the batch's commands,
// into the expander the batch leaves: the one built with the node, or the one of a later set.
TEST(VoiceAtoms, AnOutputFirstReadGetsItsRoomsInTheExpanderTheBatchLeaves)
{
    // Declared first so that it outlives the atom and the node, whose creation records point to
    // it.
    const LeanExpanderCreator creator;
    InstrumentAtom atom;
    atom.creator = &creator;
    atom.inputs = {PortKind::note, PortKind::boolParameter, PortKind::boolParameter, PortKind::audioMono,
                   PortKind::boolParameter};
    atom.outputs = {PortKind::noteTrigger, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                    PortKind::audioMono,   PortKind::audioMono, PortKind::audioMono, PortKind::audioMono};
    atom.voices = 4;
    atom.polyphonic = true;
    atom.perVoice = false;
    PolyphonicNoteVoiceNode node(nullptr, atom);
    node.syncFromModel();
    // Looks the processor up on every call instead of keeping a pointer, since a posted set puts
    // another expander in its place.
    const auto expander = [&node] {
        return static_cast<engine::NoteVoiceExpanderProcessor*>(node.processor(0));
    };
    // The length of an output's buffer for voice 3, the last of the four: 1 while the output has
    // no rooms, a whole block once it has them.
    const auto frames = [&](std::int32_t output) {
        return engine::resolvedAudioBuffer(node.getVoiceOutport(output, 3))->frames;
    };
    ASSERT_EQ(frames(3), 1);
    ASSERT_EQ(frames(1), TestModule::format.blockSize);
    const auto read = [](std::int32_t output) {
        return std::unique_ptr<engine::Arguments>(engine::Arguments::withInt32(output));
    };
    EXPECT_FALSE(
        node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead, read(1).get()))
        << "has rooms";
    // Output 40 lies outside the 32 bits of the mask, so it has to be refused before any shift by
    // it.
    EXPECT_FALSE(node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead,
                                  read(40).get()));
    EXPECT_FALSE(
        node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead, nullptr));
    EXPECT_TRUE(
        node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead, read(3).get()));
    EXPECT_FALSE(
        node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead, read(3).get()))
        << "once";
    {
        EngineCommandBatch batch;
        // The rooms are allocated here, and the message is made next, both ahead of the trap: from
        // there on, applying the batch must allocate nothing.
        node.prepareRoom(batch);
        const std::unique_ptr<engine::Arguments> message = read(3);
        AllocationTrap trap;
        // This pass takes the swaps that belong ahead of the commands. The rooms belong behind
        // them, so output 3 still has its single frame.
        batch.applySwaps(false);
        EXPECT_EQ(frames(3), 1) << "not ahead of the commands";
        node.applyAttribute(common_atoms::line::polyphonic_note_voice_atom::message::outputRead,
                            message.get());
        batch.applySwaps(true);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(frames(3), TestModule::format.blockSize);
    // Only bit 3, with the value 8, has left the mask: outputs 2 and 4 to 7 are still without
    // rooms.
    EXPECT_EQ(expander()->unreadOutputs(), engine::NoteVoiceExpanderProcessor::roomlessOutputs & ~8u);

    // A set posted in the same batch ahead of the first read of output 5: its expander takes the rooms.
    std::unique_ptr<engine::Arguments> set(new engine::Arguments);
    // release hands the set over to the arguments, which own it from now on.
    set->appendOwnedObject(atom.createProcessors().release());
    // A set asks for no rooms itself, hence false, but it makes the plan start over from the new
    // expander, in which outputs 2 to 7 are unread again.
    EXPECT_FALSE(node.planMessage(core::line::atom::message::processorSet, set.get()));
    EXPECT_TRUE(
        node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead, read(3).get()))
        << "the new expander was built without it";
    EXPECT_TRUE(
        node.planMessage(common_atoms::line::polyphonic_note_voice_atom::message::outputRead, read(5).get()));
    {
        EngineCommandBatch batch;
        node.prepareRoom(batch);
        AllocationTrap trap;
        batch.applySwaps(false);
        // The set is applied between the two passes, so the second one finds the new expander in
        // the node and gives it the rooms for outputs 3 and 5.
        node.applyAttribute(core::line::atom::message::processorSet, set.get());
        batch.applySwaps(true);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(frames(3), TestModule::format.blockSize);
    EXPECT_EQ(frames(5), TestModule::format.blockSize);
    // Output 4 was not read, so it keeps its single frame even though its neighbours got rooms.
    EXPECT_EQ(frames(4), 1);
}

TEST(VoiceAtoms, TenThousandNotesWithStealingAllocateNothing)
{
    Instrument instrument;
    // A fixed seed, so that each run plays the same notes.
    std::mt19937 random(85);
    std::vector<std::int32_t> held;
    // Keys are added below only while there is capacity left, so the vector does not grow and the
    // trap counts no allocation of the test's own.
    held.reserve(128);
    // Set after the instrument is built, so that it covers queuing and playing but not
    // construction.
    AllocationTrap trap;
    std::int32_t notes = 0;
    while (notes < 10000) {
        // The events go straight into the feed's queue, which was reserved for 64 and gets at most
        // four per slice.
        std::vector<engine::NoteEvent>& queued = instrument.feed().queued;
        // At three new notes a slice the 8 voices are used up by the third slice, and stealing
        // begins. The loop ends after 3334 slices, at 10002 notes.
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t frame = std::int32_t(random() % 32);
            const std::int32_t key = 24 + std::int32_t(random() % 80);
            queued.push_back(noteOn(frame, key));
            ++notes;
            if (held.size() < held.capacity())
                held.push_back(key);
        }
        if (random() % 2 == 0 && !held.empty()) {
            // Releases the key held longest, at the last frame of the block; it may have lost its
            // voice to a later note by then, which exercises a release without a voice.
            queued.push_back(noteOff(31, held.front()));
            held.erase(held.begin());
        }
        // The frames were drawn at random, so the events are put in time order before the slice.
        // std::sort works in place, whereas a stable sort may allocate a buffer, which the trap
        // would count.
        std::sort(queued.begin(), queued.end(),
                  [](const engine::NoteEvent& a, const engine::NoteEvent& b) { return a.time < b.time; });
        engine::BlockContext context;
        context.frames = TestModule::format.blockSize;
        context.sampleRate = TestModule::format.sampleRate;
        instrument.run(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

// Finds the onsets of a WAV file with numpy: the first sample above 1e-4 after at least 1000
// silent frames; prints their frames.
constexpr const char* numpyOnsets = R"(
import sys, wave
import numpy as np
with wave.open(sys.argv[1]) as w:
    raw = np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8).reshape(-1, 3)
    channels = w.getnchannels()
values = (raw[:, 0].astype(np.int32) | raw[:, 1].astype(np.int32) << 8 | raw[:, 2].astype(np.int32) << 16)
values = np.where(values >= 1 << 23, values - (1 << 24), values).reshape(-1, channels)
loud = np.abs(values[:, 0]) / float(1 << 23) > 1e-4
onsets, silent = [], 1000
for i, on in enumerate(loud):
    if on and silent >= 1000:
        onsets.append(i)
    silent = 0 if on else silent + 1
print(" ".join(str(i) for i in onsets))
)";

TEST(VoiceAtoms, APolyphonicSineInstrumentRendersEachNoteAtItsFrame)
{
    Instrument instrument(true);
    // Four notes, each held 2,400 frames and released over 20 ms, one every 4,800 frames.
    const std::int32_t starts[] = {4810, 9619, 14403, 19232};
    // Long enough for the last note to die away: it starts at 19232, is released at 21632 and has
    // faded by 22592.
    const std::int32_t frames = 24000;
    std::vector<float> rendered;
    rendered.reserve(std::size_t(frames) * 2);
    for (std::int32_t start = 0; start < frames; start += 32) {
        std::vector<engine::NoteEvent>& queued = instrument.feed().queued;
        for (std::int32_t n = 0; n < 4; ++n) {
            // Turns an absolute frame into one of this slice: 4810 falls into the slice from 4800
            // and is queued at frame 10. The last start, 19232, is the first frame of a slice, so
            // both kinds of position are covered.
            if (starts[n] >= start && starts[n] < start + 32)
                queued.push_back(noteOn(starts[n] - start, 60 + 4 * n));
            // The release usually falls into a later slice than the start, so it is looked for
            // separately, with the same key: note n plays 60 + 4 * n.
            if (starts[n] + 2400 >= start && starts[n] + 2400 < start + 32)
                queued.push_back(noteOff(starts[n] + 2400 - start, 60 + 4 * n));
        }
        engine::BlockContext context;
        context.frames = 32;
        context.sampleRate = TestModule::format.sampleRate;
        instrument.run(context);
        // Copied out after each slice, since the next one renders into the output again.
        const engine::AudioBuffer& out = instrument.output();
        for (std::int32_t i = 0; i < 32; ++i)
            for (std::int32_t c = 0; c < 2; ++c)
                rendered.push_back(out.data()[i * out.stride + c]);
    }

    // Files of this process's own: the test may run in several processes at once.
    const std::string own = std::to_string(::getpid());
    const std::string path = ::testing::TempDir() + "voice-atoms-instrument-" + own + ".wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    // The script splits the data into three bytes per sample, so the format has to remain 24-bit
    // PCM.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // This call counts in frames, not samples: each of the 24000 frames takes two floats from the
    // vector.
    EXPECT_EQ(sf_writef_float(file, rendered.data(), frames), frames);
    // Closing completes the file, which has to happen before the script opens it.
    sf_close(file);

    const std::string script = ::testing::TempDir() + "voice_atoms_onsets_" + own + ".py";
    // The temporary stream is destroyed at the end of the statement, which writes the script out
    // before it is run.
    std::ofstream(script) << numpyOnsets;
    std::vector<std::int32_t> onsets;
    // Reads the printed frame numbers until none is left. If the pipe cannot be opened or the
    // script prints nothing, onsets stays empty and the count below fails.
    if (std::FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + path).c_str(), "r")) {
        std::int32_t frame = 0;
        while (std::fscanf(pipe, "%d", &frame) == 1)
            onsets.push_back(frame);
        ::pclose(pipe);
    }
    std::remove(script.c_str());
    // A note lasts 2400 + 960 = 3360 frames. The closest two starts are 4784 apart, which leaves
    // 1424 silent frames, more than the 1000 the script wants before it counts a new onset.
    ASSERT_EQ(onsets.size(), 4u);
    // The envelope moves on a grid of four frames and the sine starts at phase 0: a note sounds
    // within four frames of its own.
    for (std::size_t n = 0; n < 4; ++n)
        EXPECT_NEAR(onsets[n], starts[n], 4) << n;
    std::remove(path.c_str());
}

// The document's reset before a render reaches the module: every voice ends, the expander forgets
// its notes, and every atom (envelopes, sines, the combiner's fades) goes back to the state it was
// built in, so that the same notes play what they played in the new module, sample for sample.
TEST(VoiceAtoms, AResetModulePlaysTheSameNotesAsANewOne)
{
    // Plays a fixed phrase of 60 slices and returns all samples, both channels interleaved. Keys,
    // frames and slices are the same on each call, so two results can differ only through the
    // state the instrument was in.
    const auto play = [](Instrument& instrument) {
        std::vector<float> samples;
        for (std::int32_t s = 0; s < 60; ++s) {
            if (s == 0)
                instrument.slice({noteOn(3, 60), noteOn(9, 67)});
            else if (s == 20)
                instrument.slice({noteOff(5, 60), noteOn(5, 64)});
            else
                instrument.slice();
            const engine::AudioBuffer& out = instrument.output();
            // A constant buffer is read only in its first frame, one value per channel, so the
            // index wraps round to i % channels.
            for (std::int32_t i = 0; i < TestModule::format.blockSize * out.channels; ++i)
                samples.push_back(out.data()[out.isConstant() ? i % out.channels : i]);
        }
        return samples;
    };
    Instrument instrument(true);
    const std::vector<float> built = play(instrument);
    // Other notes, still sounding and releasing as the reset comes.
    instrument.slice({noteOn(1, 50), noteOn(2, 53), noteOn(4, 57), noteOn(6, 72)});
    for (std::int32_t s = 0; s < 37; ++s) {
        // Key 53 is let go here, and the 26 slices from this one to the end make 832 frames, short
        // of the release's 960. The reset therefore meets one voice in release while others are
        // still held.
        if (s == 11)
            instrument.slice({noteOff(0, 53)});
        else
            instrument.slice();
    }
    // Makes sure that the reset has something to clear; otherwise the comparison would prove
    // little.
    ASSERT_GT(instrument.expander().activeNoteCount(), 0);
    {
        AllocationTrap trap;
        instrument.module.node.resetState();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(instrument.expander().activeNoteCount(), 0);
    for (std::int32_t v = 0; v < Instrument::voices; ++v) {
        EXPECT_EQ(instrument.state(v), engine::ModuleVoiceTable::idle) << v;
        EXPECT_EQ(instrument.envelope(v).segment(), engine::AhdsrAtomProcessor::Segment::idle) << v;
    }
    const std::vector<float> again = play(instrument);
    ASSERT_EQ(again.size(), built.size());
    // Counts the differences so that a failure is reported once and not for each sample. The
    // comparison is exact, with no tolerance.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < built.size(); ++i)
        differing += again[i] != built[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << built.size() << " samples";
}

} // namespace voice_atom_test
} // namespace kvl::mirror::module_test
