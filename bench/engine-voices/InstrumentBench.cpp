// CPU time per 32-frame slice of a polyphonic instrument's voice plumbing: the note voice
// expander, one AHDSR envelope per voice run only while its voice is active (as the module's
// active-voice dispatch runs them), and the voice combiner summing the envelopes, for 8, 16 and
// 64 voices, every voice sounding or every voice idle; and the plumbing alone (expander,
// activation, combiner over a constant voice signal, no envelopes).
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"
#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using engine::PortKind;

constexpr std::int32_t sliceFrames = 32;

// The module's side of the voice table: activation switches the voice's envelope on and off.
struct Module final : engine::VoiceSwitch, engine::VoiceTableSource
{
    explicit Module(std::int32_t voices) : states(std::size_t(voices)), counters(std::size_t(voices))
    {
        table = {states.data(), counters.data(), voices, this};
    }
    void activateVoice(std::int32_t) override {}
    void deactivateVoice(std::int32_t voice) override { envelopes[std::size_t(voice)]->deactivate(); }
    engine::ModuleVoiceTable* voiceTable() override { return &table; }

    std::vector<std::int32_t> states;
    std::vector<std::int32_t> counters;
    engine::ModuleVoiceTable table;
    std::vector<engine::AhdsrAtomProcessor*> envelopes;
};

void Instrument(benchmark::State& state)
{
    const auto voices = std::int32_t(state.range(0));
    const bool sounding = state.range(1) != 0;
    const bool withEnvelopes = state.range(2) != 0;
    const engine::ProcessingFormat format{48000, sliceFrames};
    const auto audio = PortKind::audioMono;

    engine::ProcessorCreationRecord expanderRecord;
    engine::makeCreationRecord(
        expanderRecord, nullptr,
        {PortKind::note, PortKind::boolParameter, PortKind::boolParameter, audio, PortKind::boolParameter},
        {PortKind::noteTrigger, audio, audio, audio, audio, audio, audio, audio}, 0, format);
    engine::ProcessorCreationRecord envelopeRecord;
    engine::makeCreationRecord(
        envelopeRecord, nullptr,
        {PortKind::noteTrigger, audio, audio, audio, audio, audio, audio, audio, audio},
        {audio, PortKind::boolParameter}, 0, format);
    engine::ProcessorCreationRecord combinerRecord;
    engine::makeCreationRecord(combinerRecord, nullptr, {audio, PortKind::boolParameter, audio},
                               {PortKind::audioStereo}, 0, format);

    Module module(voices);
    engine::PolyphonicNoteVoiceProcessor expander(expanderRecord, {voices, 0});
    engine::AudioVoiceCombinerProcessor combiner(combinerRecord, {voices, 0});
    expander.bindVoiceTable(&module);
    combiner.bindVoiceTable(&module);
    engine::EventOutport notes(PortKind::note, 256);
    expander.connectInport(0, &notes);

    // Attack 10 ms, hold 0, decay 100 ms, sustain 0.5 (the voices sit in the sustain), release 1 s.
    const float parameters[] = {0.01f, 0, 0, 0.1f, 0, 0.5f, 1.0f, 0};
    std::vector<std::unique_ptr<engine::AudioOutport>> constants;
    for (float value : parameters) {
        constants.push_back(std::make_unique<engine::AudioOutport>(sliceFrames, 1));
        constants.back()->buffer()->data()[0] = value;
        constants.back()->buffer()->makeConstant();
    }
    std::vector<std::unique_ptr<engine::AhdsrAtomProcessor>> envelopes;
    std::vector<engine::ProcessFunction> functions;
    for (std::int32_t v = 0; v < voices; ++v) {
        envelopes.push_back(std::make_unique<engine::AhdsrAtomProcessor>(envelopeRecord));
        engine::AhdsrAtomProcessor& envelope = *envelopes.back();
        envelope.connectInport(0, expander.getPolyphonicOutport(0, v));
        for (std::int32_t p = 0; p < 8; ++p)
            envelope.connectInport(p + 1, constants[std::size_t(p)].get());
        if (withEnvelopes) {
            combiner.getPolyphonicInport(0, v)->connect(envelope.getOutport(0));
            combiner.getPolyphonicInport(1, v)->connect(envelope.getOutport(1));
        } else {
            // The plumbing alone: a constant voice signal and no voice-on flag.
            combiner.getPolyphonicInport(0, v)->connect(constants[5].get());
        }
        combiner.getPolyphonicInport(2, v)->connect(constants[6].get());
        functions.push_back(envelope.getProcessFunction());
        module.envelopes.push_back(&envelope);
    }
    const engine::ProcessFunction expand = expander.getProcessFunction();
    const engine::ProcessFunction combine = combiner.getProcessFunction();

    engine::BlockContext context;
    context.frames = sliceFrames;
    context.sampleRate = 48000;
    const auto slice = [&] {
        expand(context);
        for (std::int32_t v = 0; v < voices; ++v) {
            if (withEnvelopes && module.states[std::size_t(v)] != 0)
                functions[std::size_t(v)](context);
        }
        combine(context);
    };
    if (sounding) {
        auto& buffer = notes.writable<engine::NoteEvent>();
        for (std::int32_t v = 0; v < voices; ++v)
            buffer.push({0, 0, 24 + v, 0.8f, 0, 0, 0, 0});
        slice();
        buffer.clear();
        for (std::int32_t i = 0; i < 400; ++i) // into the sustain
            slice();
    }
    for (auto _ : state) {
        slice();
        benchmark::DoNotOptimize(combiner.getOutport(0));
    }
    state.counters["ns/voice"] = benchmark::Counter(
        double(voices), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(Instrument)
    ->ArgNames({"voices", "sounding", "envelopes"})
    ->Args({8, 1, 1})
    ->Args({16, 1, 1})
    ->Args({64, 1, 1})
    ->Args({8, 0, 1})
    ->Args({16, 0, 1})
    ->Args({64, 0, 1})
    ->Args({8, 1, 0})
    ->Args({16, 1, 0})
    ->Args({64, 1, 0});

} // namespace
