// The recorder's reports while recording: 1,000 notes each get a transpose expression point, as the
// node reports them (action 20 with the recording mode, beats, key and value), turned by the
// recorder into "set_note_transpose" invocations in the reduction buffer of the document's client
// (boxes made, the invocation queued in call order); the buffer is flushed into one composite request
// after every 1,000. The peer is what a stub costs at the least: one heap record per report
// (malloc) appended to a vector, freed at each flush. Reported: time per report.

#include "EngineTestModel.h"

#include "kavel_core/RecordingMode.h"
#include "kavel_core/TrackRecorder.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ClientOrServer.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/ProtocolReductionBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using base::core::SmartPtr;

constexpr std::int32_t notesPerFlush = 1000;

struct Peer : olvest::protocol::ClientOrServer
{
    olvest::core::ModelObject* findObjectById(std::int32_t) override { return nullptr; }
    const olvest::core::ReadOptions& getReadOptions() override { return olvest::core::defaultReadOptions(); }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return &model::test::engineModel(); }
    bool passesObjectsByReference(olvest::core::ModelObject*) override { return true; }
};

olvest::core::ChangeRecorder* currentRecorder = nullptr;

void BM_RecorderTransposeReports(benchmark::State& state)
{
    olvest::protocol::ProtocolModel::instance();
    model::test::engineModel();
    Peer peer;
    auto buffer = base::core::makeCounted<olvest::protocol::ProtocolReductionBuffer>();
    olvest::protocol::ReductionBufferRecorder bufferRecorder(*buffer, peer);
    currentRecorder = &bufferRecorder;
    olvest::core::ChangeRecorder::setFinder([](olvest::core::ModelObject*) { return currentRecorder; });

    auto recorder = kvl::core::TrackRecorder::newInstance();
    recorder->setObjectId(42);
    auto* starts = engine::Arguments::withDouble(0);
    recorder->handleEngineAction(kvl::core::line::track_recorder::action::recordingStarts, starts);
    delete starts;
    buffer->flush();

    engine::Arguments transpose;
    transpose.appendPointer(&kvl::core::RecordingMode::values[0]);
    transpose.appendDouble(0.25);
    transpose.appendInt32(0);
    transpose.appendFloat(0.5f);

    std::int32_t note = 0;
    for (auto _ : state) {
        recorder->handleEngineAction(kvl::core::line::track_recorder::action::transpose, &transpose);
        if (++note == notesPerFlush) {
            benchmark::DoNotOptimize(buffer->flush().get());
            note = 0;
        }
    }
    buffer->flush();
    state.SetItemsProcessed(state.iterations());
    olvest::core::ChangeRecorder::setFinder(nullptr);
    currentRecorder = nullptr;
}

struct Report
{
    std::int32_t operation;
    std::int32_t note;
    double beats;
    double value;
    const void* mode;
};

void BM_MallocAndAppend(benchmark::State& state)
{
    std::vector<Report*> reports;
    reports.reserve(notesPerFlush);
    std::int32_t note = 0;
    for (auto _ : state) {
        auto* report = static_cast<Report*>(std::malloc(sizeof(Report)));
        *report = {1080, note, 0.25, 0.5, &reports};
        reports.push_back(report);
        if (++note == notesPerFlush) {
            benchmark::DoNotOptimize(reports.data());
            for (Report* r : reports)
                std::free(r);
            reports.clear();
            note = 0;
        }
    }
    for (Report* r : reports)
        std::free(r);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RecorderTransposeReports);
BENCHMARK(BM_MallocAndAppend);

} // namespace
