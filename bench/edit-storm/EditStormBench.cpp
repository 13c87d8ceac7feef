// kavel-engine edited while it plays, against tenvol-appserver on loopback TCP (both Release builds).
//
// EditStorm/seed/seconds: the demo song served to the engine program, playing on the dummy device,
// and seeded random edits sent to it for that many seconds, each once the engine has read the one
// before and each made while the engine reads the one before, as the edit storm's test sends them (the
// application's edits and the rough mix, the bass untouched); then the edited song rendered and the
// connection closed. The manual time is the storm's. Counters: "applied_per_s", the edits the document
// applied a second (the goal: 100, an application's pace); "edits_per_s", every edit sent; "refused", the
// edits the document refused; "making_per_s" and "waiting_per_s", the part of each second spent making the
// edits here and waiting for the engine to read each once the next was made ("making_s", "waiting_s": in
// all); "rendered", 1 when the edited song rendered, and "survived", 1 when besides the engine ended with
// exit code 0 once the connection closed (a run where either is 0 is an error).
#include "programs/tenvol-demo/EditStormSession.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using namespace tenvol::demo;

void EditStorm(benchmark::State& state)
{
    const auto seed = std::uint32_t(state.range(0));
    const int seconds = int(state.range(1));
    for (auto _ : state) {
        EditStormSession session(std::filesystem::temp_directory_path().string() + "/",
                                 "bench-" + std::to_string(seed), stormBars(seconds), seed);
        if (!session.connect() || !session.play()) {
            state.SkipWithError(("the engine did not start playing: " + session.failure()).c_str());
            break;
        }
        auto& edits = session.edits();
        edits.keepUntouched(edits.idsOf("track").at(1));
        edits.useRoughMix();
        const StormFigures figures = sendEdits(session, seconds, 8);
        const bool rendered = figures.failure.empty() && session.render();
        const bool survived = rendered && session.close();
        state.counters["survived"] = survived ? 1 : 0;
        state.counters["rendered"] = rendered ? 1 : 0;
        if (!figures.failure.empty()) {
            state.SkipWithError(("the engine did not ride out the edits: " + figures.failure).c_str());
            break;
        }
        if (!survived) {
            state.SkipWithError(
                ((rendered ? "the engine did not end cleanly: " : "the edited song did not render: ") +
                 session.failure())
                    .c_str());
            break;
        }
        state.SetIterationTime(figures.seconds);
        state.counters["applied_per_s"] = double(figures.applied()) / figures.seconds;
        state.counters["edits_per_s"] = double(figures.made) / figures.seconds;
        state.counters["refused"] = double(figures.refused);
        state.counters["making_per_s"] = figures.making / figures.seconds;
        state.counters["waiting_per_s"] = figures.waiting / figures.seconds;
        state.counters["making_s"] = figures.making;
        state.counters["waiting_s"] = figures.waiting;
    }
}
// The short row for a quick look, then the slow storm's seeds of 60 s each.
BENCHMARK(EditStorm)
    ->Args({11, 5})
    ->ArgsProduct({benchmark::CreateDenseRange(11, 20, 1), {60}})
    ->ArgNames({"seed", "seconds"})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
