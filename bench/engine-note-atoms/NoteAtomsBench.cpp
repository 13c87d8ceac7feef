// The arpeggiator holding ten keys and the step sequencer, per 32-frame slice, through their
// cached process functions with the transport stopped at 120 bpm (both run at the tempo); and the
// note filters (range filter, note pitch) per event against copying the same events from buffer
// to buffer. Figures: bench/README.md.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/events/EventAtomProcessors.h"
#include "engine/core/processors/notes/ArpeggiatorTestRig.h"
#include "engine/core/processors/notes/NoteAtomProcessors.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace engine;
using namespace engine::testsupport;

BlockContext stoppedAt120(std::int32_t frames)
{
    BlockContext context = contextOf(frames, 48000);
    context.tempo = 120;
    return context;
}

// Argument: the arpeggiator's mode (0 poly, 1 up, 3 up_down, 7 random).
void Arpeggiator(benchmark::State& state)
{
    ArpeggiatorRig rig;
    rig.mode.events({{carriedEventTime, std::int32_t(state.range(0))}});
    rig.octaves.events({{carriedEventTime, 2}});
    rig.rate.constant({16}); // a step every 1,500 frames
    rig.press({48, 50, 52, 53, 55, 57, 59, 60, 62, 64});
    const BlockContext context = stoppedAt120(32);
    const ProcessFunction process = rig.arpeggiator.getProcessFunction();
    process(context);
    rig.notes.port.writable<NoteEvent>().clear();
    for (auto _ : state)
        process(context);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Arpeggiator)->Arg(0)->Arg(1)->Arg(3)->Arg(7);

void StepSequencer(benchmark::State& state)
{
    StepSequencerAtomProcessor sequencer(
        recordOf({PortKind::audioMono, PortKind::boolParameter, PortKind::boolParameter,
                  PortKind::intParameter, PortKind::trigger},
                 {PortKind::intParameter}, 0, {48000, 1024}));
    AudioSource rate(1024, 1);
    rate.constant({16});
    BoolSource sync(PortKind::boolParameter), groove(PortKind::boolParameter);
    sync.events({{carriedEventTime, true}});
    groove.events({{carriedEventTime, false}});
    IntSource count(PortKind::intParameter);
    count.events({{carriedEventTime, 16}});
    sequencer.connectInport(0, &rate.port);
    sequencer.connectInport(1, &sync.port);
    sequencer.connectInport(2, &groove.port);
    sequencer.connectInport(3, &count.port);
    const BlockContext context = stoppedAt120(32);
    const ProcessFunction process = sequencer.getProcessFunction();
    for (auto _ : state)
        process(context);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StepSequencer);

// 32 note events: 16 keys on, then off, over a slice.
void fillNotes(NoteSource& notes)
{
    auto& b = notes.port.writable<NoteEvent>();
    b.clear();
    for (std::int32_t i = 0; i < 16; ++i)
        b.push({i * 256, 0, 50 + i, 0.7f, 0, 0, 0, 0});
    for (std::int32_t i = 0; i < 16; ++i)
        b.push({(16 + i) * 256, 1, 50 + i, 0.5f, 0, 0, 0, 0});
}

void NoteRangeFilter(benchmark::State& state)
{
    NoteRangeFilterAtomProcessor filter(recordOf(
        {PortKind::note, PortKind::intValue, PortKind::intValue, PortKind::intValue, PortKind::intValue},
        {PortKind::note}));
    NoteSource notes;
    fillNotes(notes);
    filter.connectInport(0, &notes.port);
    const BlockContext context = contextOf(32);
    const ProcessFunction process = filter.getProcessFunction();
    for (auto _ : state)
        process(context);
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(NoteRangeFilter);

void NotePitch(benchmark::State& state)
{
    NotePitchAtomProcessor pitch(recordOf({PortKind::note, PortKind::audioMono}, {PortKind::note}));
    NoteSource notes;
    fillNotes(notes);
    AudioSource offset(64, 1);
    offset.constant({3});
    pitch.connectInport(0, &notes.port);
    pitch.connectInport(1, &offset.port);
    const BlockContext context = contextOf(32);
    const ProcessFunction process = pitch.getProcessFunction();
    for (auto _ : state)
        process(context);
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(NotePitch);

// The peer: the same 32 events copied one by one into an output buffer, as a filter that passes
// everything would at the least.
void CopyNoteEvents(benchmark::State& state)
{
    NoteSource notes;
    fillNotes(notes);
    EventOutport out(PortKind::note, 64);
    const auto& in = notes.port.writable<NoteEvent>();
    auto& target = out.writable<NoteEvent>();
    for (auto _ : state) {
        target.clear();
        for (const NoteEvent& e : in)
            target.push(e);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(CopyNoteEvents);

} // namespace
