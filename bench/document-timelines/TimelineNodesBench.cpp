// Building the nodes of the synthetic document (64 tracks, 1,000 clips, 100,000 notes): every
// track's node with its timeline tree, as the document root builds them; "heap_held" is what the
// nodes keep allocated (glibc's mallinfo2 before and after). The document is made anew, untimed,
// for each iteration, since a model object makes its node once.
//
// Note moves: 10,000 "time" messages (message 0) applied to the notes of one note timeline with
// four clip sequencers in its slots, each move telling all four; the time per message is the
// audio thread's share of a note drag.

#include "SyntheticDocument.h"

#include "kavel_core/KavelDocument.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/ClipSequencerProcessor.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;

void BM_BuildDocumentNodes(benchmark::State& state)
{
    std::int64_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<kvl::core::KavelDocument> document =
            model::test::syntheticDocument({.tracks = 64, .clips = 1000, .notes = 100000});
        kvl::core::TrackGroup* group = document->getTrackGroup();
        std::vector<kvl::mirror::EngineObjectNode*> nodes;
        nodes.reserve(static_cast<std::size_t>(group->ownedMainTracksCount()));
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (std::int32_t t = 0; t < group->ownedMainTracksCount(); ++t)
            nodes.push_back(group->ownedMainTrackAt(t)->getEngineNode());
        state.PauseTiming();
        held = static_cast<std::int64_t>(mallinfo2().uordblks) - static_cast<std::int64_t>(before);
        for (kvl::mirror::EngineObjectNode* node : nodes)
            delete node;
        document.reset();
        state.ResumeTiming();
    }
    state.counters["heap_held"] = static_cast<double>(held);
    state.counters["bytes_per_note"] = static_cast<double>(held) / 100000.0;
}
BENCHMARK(BM_BuildDocumentNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoteMoves(benchmark::State& state)
{
    constexpr std::int32_t notes = 1000;
    constexpr std::int32_t moves = 10000;
    kvl::mirror::InstrumentNoteEventTimelineNode timeline(nullptr, nullptr);
    for (std::int32_t i = 0; i < notes; ++i)
        timeline.childInserted(
            0, new kvl::mirror::InstrumentNoteEventNode(nullptr, i, 1.0, nullptr, false, 60, 1.0, 0.0), i);
    std::unique_ptr<engine::ClipSequencerProcessor> sequencers[4];
    for (std::int32_t s = 0; s < 4; ++s) {
        sequencers[s] = std::make_unique<engine::ClipSequencerProcessor>();
        timeline.sequencerSlots()[static_cast<std::size_t>(s)] = sequencers[s].get();
    }
    std::vector<std::unique_ptr<engine::Arguments>> positions;
    for (std::int32_t i = 0; i < moves; ++i)
        positions.emplace_back(engine::Arguments::withDouble(0.25 * i + 0.0000001));
    for (auto _ : state) {
        for (std::int32_t i = 0; i < moves; ++i)
            timeline.event(i % notes)->applyAttribute(kvl::core::messages::temporal_event::time,
                                                      positions[static_cast<std::size_t>(i)].get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * moves);
    timeline.sequencerSlots() = {};
}
BENCHMARK(BM_NoteMoves)->Unit(benchmark::kMicrosecond);

} // namespace
