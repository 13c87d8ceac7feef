// Every oscillator, LFO and audio atom processor run for 1000 slices of changing length, fed with
// signals and events, under AllocationTrap: the slice path allocates nothing. The same processors,
// and the filters, envelopes, delays, voices and note processors, reset after they ran: they play
// again what they played when built, sample for sample and event for event.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/arithmetic/LossyIntegratorProcessor.h"
#include "engine/core/processors/audio/DeinterleaveProcessor.h"
#include "engine/core/processors/audio/FrequencyShifterAtomProcessor.h"
#include "engine/core/processors/audio/InterleaveProcessor.h"
#include "engine/core/processors/audio/MultiplexerAtomProcessor.h"
#include "engine/core/processors/audio/MuteAtomProcessor.h"
#include "engine/core/processors/audio/NoiseProcessor.h"
#include "engine/core/processors/audio/SampleAndHoldProcessor.h"
#include "engine/core/processors/audio/SampleRateReductionAtomProcessor.h"
#include "engine/core/processors/audio/StereoWidthAtomProcessor.h"
#include "engine/core/processors/audio/VelocityAmpMultiplierAtomProcessor.h"
#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"
#include "engine/core/processors/envelopes/AnalogAdsrProcessor.h"
#include "engine/core/processors/filters/FilterAtomProcessors.h"
#include "engine/core/processors/filters/LadderFilterProcessor.h"
#include "engine/core/processors/lfo/LfoAtomProcessor.h"
#include "engine/core/processors/lfo/MultiphaseLfoAtomProcessor.h"
#include "engine/core/processors/lfo/TriangleLfoProcessor.h"
#include "engine/core/processors/notes/ArpeggiatorAtomProcessor.h"
#include "engine/core/processors/notes/NoteAtomProcessors.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/notes/NoteSwitchProcessor.h"
#include "engine/core/processors/oscillators/PhasemodOscillatorAtomProcessor.h"
#include "engine/core/processors/oscillators/PhasemodOscillatorBankAtomProcessor.h"
#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"
#include "engine/core/processors/oscillators/SineResonatorAtomProcessor.h"
#include "engine/core/processors/oscillators/SurgeClassicOscillatorAtomProcessor.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/processors/routing/MixerModuleProcessor.h"
#include "engine/core/processors/routing/MuteProcessor.h"
#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"
#include "engine/core/processors/utility/UtilityAtomProcessors.h"
#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"
#include "engine/core/processors/voices/PolyphonicProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine::atom_slices_test {
namespace {

using namespace testsupport;

// The longest slice in frames. The records are made with it and the audio sources hold this many
// frames, so no slice played here may be longer.
constexpr std::int32_t block = 64;
using M = PortKind;

// A tune that keeps notes held across slices: key 60 from slice 1 to slice 8 of every ten, a
// melody note of 48..59 on in every fourth slice and off two slices later, a pitch expression of
// key 60 in every third.
std::vector<NoteEvent> tuneOf(std::int32_t index)
{
    // A pure function of the slice index, which is what lets a second run from slice 0 feed
    // exactly the same notes. The pushes are in ascending frame order (1, 3, 5, 9), and frame 9
    // still lies inside the shortest slice of 33 frames.
    std::vector<NoteEvent> notes;
    // The integer division gives a note-on and its note-off the same key: slices 4 and 6 both have
    // index / 4 = 1, so key 49 starts in slice 4 and ends in slice 6. The remainder keeps the
    // melody within 48..59, below the held key 60.
    const std::int32_t melody = 48 + (index / 4) % 12;
    if (index % 10 == 1)
        notes.push_back({atFrame(1), 0, 60, 0.7f, 0, 0, 0, 0});
    if (index % 10 == 8)
        notes.push_back({atFrame(1), 1, 60, 0.5f, 0, 0, 0, 0});
    if (index % 4 == 0)
        notes.push_back({atFrame(3), 0, melody, 0.8f, 0, 0, 0, 0});
    if (index % 4 == 2)
        notes.push_back({atFrame(5), 1, melody, 0.4f, 0, 0, 0, 0});
    if (index % 3 == 0) {
        // The bend takes the values 0, 0.25, 0.5 and 0.75; slice 3 gives 0.75, slice 6 gives 0.5
        // and slice 9 gives 0.25. In slices such as 0 or 9 key 60 is not held, so the expression
        // also arrives for a silent key.
        const float bend = 0.25f * float(index % 4);
        notes.push_back({atFrame(9), 2, 60, bend, bend, 0, 0, 0});
    }
    return notes;
}

// The tune as MIDI of channel 1, its expression as pitch bend.
std::vector<MidiEvent> midiOf(std::int32_t index)
{
    std::vector<MidiEvent> midi;
    for (const NoteEvent& n : tuneOf(index)) {
        const auto key = std::uint32_t(n.key);
        // Truncated, not rounded, to the 7-bit range: 0.7 becomes 88 and 0.8 becomes 101. The tune
        // has no velocity low enough to become 0, which MIDI would read as a note-off.
        const auto velocity = std::uint32_t(n.value * 127);
        // A message is packed with the status in the lowest byte, the first data byte above it and
        // the second above that. The pitch bend has 0x40 as its upper data byte, the centre, and
        // (index % 4) * 16 as its lower one: slice 3 sends 48, a bend of 8192 + 48 = 8240.
        if (n.kind == 0)
            midi.push_back({n.time, 0x90u | key << 8 | velocity << 16});
        else if (n.kind == 1)
            midi.push_back({n.time, 0x80u | key << 8 | velocity << 16});
        else
            midi.push_back({n.time, 0xE0u | 0x40u << 16 | std::uint32_t(index % 4) << 12});
    }
    return midi;
}

// Sources for every input kind of a record, connected by index; events are set per slice.
class Feeds
{
public:
    // Makes one source per listed kind and connects it to the inport of the same position. The
    // sources are held by unique_ptr because the processor is given addresses of their ports: the
    // vectors may grow and move their pointers while the sources stay where they are.
    Feeds(Processor& p, std::initializer_list<PortKind> kinds, float value)
    {
        std::int32_t port = 0;
        for (const PortKind kind : kinds) {
            if (kind == PortKind::note) {
                notes_.push_back(std::make_unique<NoteSource>());
                p.connectInport(port, &notes_.back()->port);
            } else if (kind == PortKind::midi) {
                midi_.push_back(std::make_unique<EventOutport>(PortKind::midi, 64));
                p.connectInport(port, midi_.back().get());
            } else if (isAudioKind(kind)) {
                // Audio is filled once and not touched by slice, so it starts at the same sample
                // in every slice. The ripple of 0.01 makes neighbouring samples differ, and the
                // channel number shifts its phase so that the channels differ too. With a level of
                // 0.001 the signal runs from about -0.009 to 0.011 and crosses zero.
                audio_.push_back(std::make_unique<AudioSource>(block, audioChannels(kind)));
                audio_.back()->fill([value](std::int32_t i, std::int32_t c) {
                    return value + 0.01f * float(std::sin(0.1 * i + c));
                });
                p.connectInport(port, &audio_.back()->port);
            } else if (kind == PortKind::intParameter) {
                ints_.push_back(std::make_unique<IntSource>(kind));
                p.connectInport(port, &ints_.back()->port);
            } else if (kind == PortKind::boolParameter) {
                bools_.push_back(std::make_unique<BoolSource>(kind));
                p.connectInport(port, &bools_.back()->port);
            } else {
                // Every kind not named above lands here, triggers as well as float values, and is
                // fed with float events.
                floats_.push_back(std::make_unique<ParameterSource<FloatEvent>>(PortKind::floatValue));
                p.connectInport(port, &floats_.back()->port);
            }
            // Counts for every kind, so the port number stays the position in the record and not
            // the position within one of the vectors.
            ++port;
        }
    }
    // Call it before each run of the process function. The events depend on the index alone and
    // replace those of the slice before, so any slice can be played again by passing its index
    // again.
    void slice(std::int32_t index)
    {
        // Slice 3 carries 0 and changes to 3 at frame 7; slice 4 carries 1, not the 3 that slice 3
        // ended with. A carried value therefore may differ from the last one seen.
        for (auto& s : ints_)
            s->events({{carriedEventTime, index % 3}, {atFrame(7), index % 5}});
        // Six slices give all four pairs of carried and new value: slice 0 stays true, slice 1
        // stays false, slice 3 goes from false to true and slice 4 from true to false.
        for (auto& s : bools_)
            s->events({{carriedEventTime, index % 2 == 0}, {atFrame(11), index % 3 != 1}});
        // One event without a carried value, moving through frames 0 to 19, so that it falls
        // inside the shortest slice too.
        for (auto& s : floats_)
            s->events({{atFrame(index % 20), 0.5f}});
        // All note sources get the same tune, so both streams of a switch carry equal events. The
        // buffer is cleared first, or the notes of earlier slices would pile up in it.
        for (auto& s : notes_) {
            auto& buffer = s->port.writable<NoteEvent>();
            buffer.clear();
            for (const NoteEvent& e : tuneOf(index))
                buffer.push(e);
        }
        for (auto& s : midi_) {
            auto& buffer = s->writable<MidiEvent>();
            buffer.clear();
            for (const MidiEvent& e : midiOf(index))
                buffer.push(e);
        }
    }

private:
    std::vector<std::unique_ptr<NoteSource>> notes_;
    std::vector<std::unique_ptr<EventOutport>> midi_;
    std::vector<std::unique_ptr<AudioSource>> audio_;
    std::vector<std::unique_ptr<IntSource>> ints_;
    std::vector<std::unique_ptr<BoolSource>> bools_;
    std::vector<std::unique_ptr<ParameterSource<FloatEvent>>> floats_;
};

// One row of a test table: the port kinds of the record, the factory and the audio level. The
// initializer lists only refer to arrays that live as long as the table they are written in, so a
// Case must not be kept beyond the function that declares its table.
struct Case
{
    const char* name;
    std::initializer_list<PortKind> inputs;
    std::initializer_list<PortKind> outputs;
    std::function<std::unique_ptr<Processor>(const ProcessorCreationRecord&)> make;
    float value = 0.5f; // the level of the audio inputs
};

// Fits processors that can be built from the record alone. Those that are given explicit
// parameters or settings have a lambda of their own in the table.
template <class P> std::function<std::unique_ptr<Processor>(const ProcessorCreationRecord&)> maker()
{
    return [](const ProcessorCreationRecord& r) { return std::make_unique<P>(r); };
}

// Calls f with every case of the table.
template <class F> void forEachCase(F&& f)
{
    // Both tests run this table. It must hold no note or MIDI input and only audio outputs: the
    // allocation test calls Feeds::slice under its trap, where tuneOf and midiOf would allocate
    // their vectors, and it reads each outport as an audio buffer. A row without a level keeps
    // 0.5.
    const Case cases[] = {
        {"sine", {M::audioMono}, {M::audioMono}, maker<SineOscillatorProcessor>(), 1000},
        {"phase-mod",
         {M::audioMono, M::audioMono},
         {M::audioMono},
         maker<PhasemodOscillatorAtomProcessor>(),
         300},
        {"bank",
         {M::audioMono, M::audioMono, M::audioMono, M::audioMono, M::audioMono, M::audioMono, M::audioMono,
          M::audioMono, M::audioMono},
         {M::audioMono, M::audioMono, M::audioMono, M::audioMono},
         maker<PhasemodOscillatorBankAtomProcessor>(),
         200},
        {"resonator",
         {M::floatValue, M::audioMono, M::audioMono},
         {M::audioMono},
         maker<SineResonatorAtomProcessor>(),
         0.2f},
        {"classic",
         {M::audioMono, M::audioMono, M::audioMono, M::audioMono, M::audioMono, M::audioMono, M::audioMono,
          M::intParameter, M::trigger},
         {M::audioStereo},
         maker<SurgeClassicOscillatorAtomProcessor>(),
         60},
        {"lfo",
         {M::audioMono, M::intParameter, M::trigger, M::boolParameter, M::audioMono, M::boolParameter},
         {M::audioMono},
         maker<LfoAtomProcessor>(),
         3},
        {"multiphase lfo",
         {M::audioMono, M::intParameter, M::audioMono},
         {M::audioMono, M::audioMono},
         maker<MultiphaseLfoAtomProcessor>(),
         3},
        {"triangle lfo", {M::audioMono}, {M::audioMono}, maker<TriangleLfoProcessor>(), 3},
        {"amp and pan",
         {M::audioStereo, M::audioMono, M::audioMono, M::intParameter},
         {M::audioStereo},
         maker<MixerModuleProcessor>()},
        {"audio switcher",
         {M::audioStereo, M::audioStereo, M::boolParameter},
         {M::audioStereo},
         maker<FadingAudioSwitcherProcessor>()},
        {"deinterleave", {M::audioStereo}, {M::audioMono, M::audioMono}, maker<DeinterleaveProcessor>()},
        {"frequency shifter",
         {M::audioStereo, M::audioStereo},
         {M::audioStereo},
         maker<FrequencyShifterAtomProcessor>(),
         100},
        {"interleave", {M::audioMono, M::audioMono}, {M::audioStereo}, maker<InterleaveProcessor>()},
        {"lossy integrator", {M::audioStereo}, {M::audioStereo}, maker<LossyIntegratorProcessor>()},
        {"multiplexer",
         {M::intParameter, M::audioMono, M::audioMono, M::audioMono},
         {M::audioMono},
         maker<MultiplexerAtomProcessor>()},
        {"mute", {M::audioStereo, M::boolParameter}, {M::audioStereo}, maker<MuteAtomProcessor>()},
        {"noise", {}, {M::audioStereo}, maker<NoiseProcessor>()},
        {"sample and hold", {M::audioStereo, M::trigger}, {M::audioStereo}, maker<SampleAndHoldProcessor>()},
        {"sample rate reduction",
         {M::audioStereo, M::audioMono},
         {M::audioStereo},
         maker<SampleRateReductionAtomProcessor>(),
         8000},
        {"stereo width", {M::audioStereo, M::audioMono}, {M::audioStereo}, maker<StereoWidthAtomProcessor>()},
        {"velocity amp",
         {M::audioStereo, M::audioMono, M::audioMono},
         {M::audioStereo},
         maker<VelocityAmpMultiplierAtomProcessor>(),
         12},
    };
    for (const Case& c : cases)
        f(c);
}

// Builds, connects and attaches each processor first, then sets the trap and runs the slices, so
// that only the running is counted and not the setup. The output is looked at as well, so a
// processor that allocates nothing but runs into infinity or NaN fails too.
TEST(AtomProcessorSlices, AThousandSlicesAllocateNothing)
{
    forEachCase([](const Case& c) {
        SCOPED_TRACE(c.name);
        const ProcessorCreationRecord record = recordOf(c.inputs, c.outputs, 0, {48000, block});
        std::unique_ptr<Processor> p = c.make(record);
        Feeds feeds(*p, c.inputs, c.value);
        p->attach(nullptr);
        // A failed ASSERT returns from this lambda only, so the remaining cases of the table still
        // run.
        ASSERT_FALSE(p->processFunction().isNone());
        AllocationTrap trap;
        for (std::int32_t slice = 0; slice < 1000; ++slice) {
            feeds.slice(slice);
            // Even slices have 33 frames and odd ones 64. As 33 is 4 * 8 + 1, loops that work in
            // groups of 4 or 8 have a remainder to handle, and the length changes at every slice.
            const std::int32_t frames = slice % 2 ? block : 33;
            p->processFunction()(contextOf(frames, 48000));
            for (std::int32_t port = 0; port < p->outportCount(); ++port) {
                const AudioBuffer& out = outputOf(*p, port);
                // Only the last frame of the first channel is checked. A constant buffer is read
                // at frame 0, the one frame that stands for all of them.
                ASSERT_TRUE(std::isfinite(sampleOf(out, out.isConstant() ? 0 : frames - 1, 0))) << slice;
            }
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    });
}

// Whether the events of this kind have no padding, so that their bytes compare whole.
bool recordedEvents(PortKind kind)
{
    // Padding bytes may differ between equal events and would make a byte comparison fail. record
    // passes over the kinds that are not listed, so the boolParameter outport of the ahdsr row
    // adds nothing to the comparison.
    return kind == PortKind::note || kind == PortKind::noteTrigger || kind == PortKind::floatValue ||
           kind == PortKind::intParameter || kind == PortKind::midi;
}

// One outport's slice: its samples, or its events' bytes taken four at a time.
void record(const Outport* outport, PortKind kind, std::int32_t frames, std::vector<float>& samples)
{
    // Samples are stored frame by frame with the channels side by side. A constant buffer is
    // written out to the full length, so it compares equal to a filled buffer of the same values.
    if (isAudioKind(kind)) {
        const AudioBuffer& out = *resolvedAudioBuffer(outport);
        for (std::int32_t i = 0; i < frames; ++i)
            for (std::int32_t ch = 0; ch < out.channels; ++ch)
                samples.push_back(sampleOf(out, out.isConstant() ? 0 : i, ch));
    } else if (recordedEvents(kind)) {
        const EventBufferBase* events = resolvedEventBuffer(outport);
        // Whole floats are counted, so this relies on event sizes that are a multiple of four
        // bytes.
        const std::size_t words = std::size_t(events->count() * events->eventSize()) / sizeof(float);
        // The count goes in front, so that a slice without events still leaves a mark and an event
        // that moves to another slice shows up. Two events of 32 bytes, for example, would add the
        // count and 16 words.
        samples.push_back(float(events->count()));
        const std::size_t at = samples.size();
        // The offset is taken before the resize and the data pointer after it, as growing may move
        // the storage. The bytes are copied unconverted: an integer field becomes a float with an
        // arbitrary bit pattern, possibly a NaN, so these values must be compared by their bits.
        samples.resize(at + words);
        std::memcpy(samples.data() + at, events->data(), words * sizeof(float));
    }
}

// Every sample of every audio outport and every event of the event outports (of every voice of a
// voice expander) over `slices` slices from slice `first` on, at 120 beats a minute.
std::vector<float> play(Processor& p, const Case& c, Feeds& feeds, std::int32_t first, std::int32_t slices)
{
    std::vector<float> samples;
    // The slice length follows the absolute index and not the number of slices played, so two
    // calls with the same `first` and `slices` see the same lengths as well as the same events.
    for (std::int32_t slice = first; slice < first + slices; ++slice) {
        feeds.slice(slice);
        const std::int32_t frames = slice % 2 ? block : 33;
        BlockContext context = contextOf(frames, 48000);
        context.tempo = 120;
        p.processFunction()(context);
        // Starts at -1 because the port is advanced at the top of the loop, ahead of the
        // `continue`, which keeps number and kind in step on both paths.
        std::int32_t port = -1;
        for (const PortKind kind : c.outputs) {
            ++port;
            if (!p.isVoiceExpander()) {
                record(p.getOutport(port), kind, frames, samples);
                continue;
            }
            // An expander has a separate outport for each voice; they are recorded port by port
            // and, within a port, voice by voice. The cast relies on isVoiceExpander being true
            // only for this class.
            auto& expander = static_cast<PolyphonicExpanderProcessor&>(p);
            for (std::int32_t v = 0; v < expander.voiceCount(); ++v)
                record(expander.getPolyphonicOutport(port, v), kind, frames, samples);
        }
    }
    return samples;
}

// Plays slices 0 to 39, plays on, resets and plays slices 0 to 39 again on the same connections.
// As the feeds depend only on the slice index, any difference between the two recordings comes
// from state that reset left behind.
TEST(AtomProcessorSlices, AResetProcessorPlaysAgainWhatItPlayedWhenBuilt)
{
    const auto check = [](const Case& c) {
        SCOPED_TRACE(c.name);
        const ProcessorCreationRecord record = recordOf(c.inputs, c.outputs, 0, {48000, block});
        std::unique_ptr<Processor> p = c.make(record);
        Feeds feeds(*p, c.inputs, c.value);
        p->attach(nullptr);
        ASSERT_FALSE(p->processFunction().isNone());
        // These 40 slices are 20 of 33 and 20 of 64 frames, 1940 frames in all.
        const std::vector<float> built = play(*p, c, feeds, 0, 40);
        // Played on, somewhere else in its phases, memories and envelopes (an odd count of slices
        // leaves a phase that no whole cycle of the inputs brings back).
        play(*p, c, feeds, 40, 77);
        {
            // The trap lives in a block of its own so that it watches reset alone; play grows its
            // vectors and would be counted.
            AllocationTrap trap;
            p->reset();
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        const std::vector<float> again = play(*p, c, feeds, 0, 40);
        // Must come before the loop, which indexes both recordings by the size of the first. The
        // sizes differ as soon as one run sent more events than the other.
        ASSERT_EQ(again.size(), built.size());
        std::size_t differing = 0;
        // Compared by bits, since recorded event words need not be meaningful floats: equal NaN
        // patterns count as equal, which == would deny, and 0.0 and -0.0 count as different, which
        // == would hide.
        for (std::size_t i = 0; i < built.size(); ++i)
            differing += std::memcmp(&again[i], &built[i], sizeof(float)) != 0 ? 1 : 0;
        // One expectation for the whole recording, so a processor that drifts reports a single
        // number and not thousands of failures.
        EXPECT_EQ(differing, 0u) << "of " << built.size() << " samples";
    };
    forEachCase(check);

    const PortKind m = M::audioMono, s = M::audioStereo;
    // Processors checked for reset only. Several take notes or MIDI, whose feeds allocate in every
    // slice, and some have outports that are not audio, so these rows cannot move into forEachCase
    // as it stands.
    const Case more[] = {
        {"state-variable filter", {s, M::intParameter, m, m, m}, {s}, maker<SvfFilterAtomProcessor>(), 900},
        {"ahdsr",
         {M::boolParameter, m, m, m, m, m, m, m, m},
         {m, M::boolParameter},
         maker<AhdsrAtomProcessor>(),
         0.01f},
        {"analog adsr",
         {M::boolParameter, m, m, m, m},
         {m, M::boolParameter},
         [](const ProcessorCreationRecord& r) {
             // The creation parameters are passed explicitly here, which maker cannot do.
             return std::make_unique<AnalogAdsrProcessor>(r, ProcessorCreationParameters{});
         },
         0.3f},
        {"high cut",
         {s, m},
         {s},
         [](const ProcessorCreationRecord& r) {
             // The settings are a third constructor argument, so this row needs its own factory;
             // the rows below with settings do the same.
             return std::make_unique<HighCutAtomProcessor>(r, ProcessorCreationParameters{}, CutSettings{4});
         },
         300},
        {"moving average", {s}, {s}, maker<MovingAverageFilterAtomProcessor>()},
        {"moving maximum", {s}, {s}, maker<MovingMaximumFilterAtomProcessor>()},
        {"allpass", {m, m, m}, {m}, maker<AllpassFilterAtomProcessor>(), 0.001f},
        {"audio delay",
         {s, m, m, m},
         {s},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<AudioDelayProcessor>(r, ProcessorCreationParameters{},
                                                          AudioDelaySettings{0.05});
         },
         0.003f},
        {"envelope follower",
         {s, m, m},
         {s},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<EnvelopeFollowerProcessor>(r, ProcessorCreationParameters{});
         },
         0.01f},
        {"slew rate",
         {s, m},
         {s},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<SlewRateProcessor>(r, ProcessorCreationParameters{});
         },
         2},
        {"mixer mute", {s, M::boolParameter}, {s}, maker<MuteProcessor>()},
        {"moog ladder", {s, m, m}, {s}, maker<MoogFilterProcessor>(), 40},
        {"multimode ladder", {s, m, m, m, m, m, m, m}, {s}, maker<MultimodeFilterProcessor>(), 40},
        {"monophonic voice",
         {M::note},
         {M::noteTrigger, m, m, m, m, m, m},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<MonophonicNoteVoiceAtomProcessor>(r, ProcessorCreationParameters{},
                                                                       MonophonicVoiceSettings{true});
         }},
        {"ranged voice",
         {M::note},
         {M::noteTrigger, m, m, m, m, m, m},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<RangedMonophonicVoiceAtomProcessor>(
                 r, ProcessorCreationParameters{}, MonophonicVoiceSettings{true, 50, 72, 0, 127});
         }},
        {"monophonic midi voice", {M::midi}, {m, m, M::floatValue}, maker<MonophonicMidiVoiceProcessor>()},
        {"midi voices",
         {M::midi},
         {m, m, M::floatValue, m},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<MidiVoiceExpanderProcessor>(r, ProcessorCreationParameters{3, 0});
         }},
        {"arpeggiator",
         {M::note,
          m,
          M::intParameter,
          M::intParameter,
          M::boolParameter,
          M::intParameter,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          m,
          M::boolParameter,
          m,
          m},
         {M::note, M::intParameter},
         maker<ArpeggiatorAtomProcessor>(),
         4},
        {"note pitch", {M::note, m}, {M::note}, maker<NotePitchAtomProcessor>(), 1.3f},
        {"diatonic transpose",
         {M::note, M::intParameter, m, m, m, m, m, m, m, M::intParameter, M::intParameter},
         {M::note},
         maker<DiatonicNoteTransposeAtomProcessor>(),
         2},
        {"note generator",
         {M::boolParameter, M::intParameter, m},
         {M::note},
         maker<NoteGeneratorAtomProcessor>()},
        {"note switch", {M::note, M::note, M::boolParameter}, {M::note}, maker<NoteSwitchProcessor>()},
        {"note mute", {M::note, M::boolParameter}, {M::note}, maker<NoteMuteProcessor>()},
        {"pitch bend input", {M::midi}, {m}, maker<PitchBendInputProcessor>()},
        {"midi parameter",
         {M::midi},
         {m},
         [](const ProcessorCreationRecord& r) {
             return std::make_unique<MidiParameterExtractAtomProcessor>(r, ProcessorCreationParameters{},
                                                                        MidiParameterSettings{2, -1, 0});
         }},
    };
    // Runs after the shared table, each row with a new processor and new feeds, so no state passes
    // from one row to the next.
    for (const Case& c : more)
        check(c);
}

} // namespace
} // namespace engine::atom_slices_test
