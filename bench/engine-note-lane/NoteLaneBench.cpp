// One track's note lane: a launcher clip of 8 beats, looped, with 128 notes (every key) held from
// beat 0 to 7.5, each with its own five expression timelines (transpose, volume, pan, timbre,
// pressure) of a point every half beat, played by the note lane chain (note sequencer, 128
// instrument voices, five note automation sequencers each) in one 32-frame slice per iteration at
// 48 kHz and 120 beats a minute: every note starts, ends and starts again at each loop, and the
// voices send 640 expression events every half beat. Every allocation on the slice path is
// trapped (a benchmark that allocates fails). "transport_only" is the test transport filling the
// slice context alone: the chain's cost is the difference. Figures: bench/README.md.
#include "engine/core/sequencing/NoteLaneSequencerChain.h"
#include "engine/core/sequencing/NoteSequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine::testsupport::AllocationTrap;
using engine::testsupport::ClipInput;
using engine::testsupport::TestExpression;
using engine::testsupport::TestNoteClip;
using engine::testsupport::TestTransport;

constexpr std::int32_t sliceFrames = 32;

struct HeldNotes
{
    HeldNotes() : chain({48000, 1024})
    {
        clip.setLoop(0, 8);
        for (std::int32_t key = 0; key < 128; ++key) {
            auto& note = clip.add(0, 7.5, key, 0.7f);
            for (std::int32_t e = 0; e < 5; ++e) {
                auto expression =
                    std::make_unique<TestExpression>(std::initializer_list<std::array<double, 3>>{});
                for (std::int32_t p = 0; p < 16; ++p) {
                    expression->owned.push_back(
                        std::make_unique<engine::testsupport::TestPoint>(p * 0.5, (p % 4) * 0.25, 0.3));
                    expression->timeline.events.push_back(expression->owned.back().get());
                }
                note.expressions[std::size_t(e)] = &expression->timeline;
                expressions.push_back(std::move(expression));
            }
        }
        chain.connectInport(0, &input.port);
        transport.start();
        input.set({{0, 0, &clip, 0, false}});
        chain.process(transport.slice(sliceFrames));
        input.set({});
    }

    std::vector<std::unique_ptr<TestExpression>> expressions;
    TestNoteClip clip{8};
    ClipInput input;
    engine::NoteLaneSequencerChain chain;
    TestTransport transport{48000, 120};
};

void heldNotes(benchmark::State& state)
{
    auto lane = std::make_unique<HeldNotes>();
    std::int64_t events = 0;
    AllocationTrap trap;
    for (auto _ : state) {
        lane->chain.process(lane->transport.slice(sliceFrames));
        events += lane->chain.instrumentEvents().count();
    }
    if (trap.allocations() != 0)
        state.SkipWithError(trap.report());
    if (lane->chain.instrumentEvents().droppedEvents() != 0)
        state.SkipWithError("instrument events dropped");
    state.counters["events_per_slice"] = double(events) / double(state.iterations());
}

void transportOnly(benchmark::State& state)
{
    TestTransport transport{48000, 120};
    transport.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(transport.slice(sliceFrames).tickRecordCount);
}

BENCHMARK(heldNotes)->Name("note_lane_128_held_notes");
BENCHMARK(transportOnly)->Name("transport_only");

} // namespace
