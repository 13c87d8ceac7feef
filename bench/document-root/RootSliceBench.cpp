// One slice of the document root node (32 frames at 48 kHz, a real-time budget of 667 us) over the
// graph of a document read in the compact encoding: 64 tracks dealt to 8 groups nested one in the
// next, two users with two preview players each. The tracks are silent (their devices come later),
// so the figure is the root's own cost: transport, context, note sources, the run order of 81
// entries, outputs and the load figures. Serially, and on 1 and 4 workers of the engine's executor
// (which measures both ways and runs the order serially when that is faster).
// Reported: time per slice and the share of the slice's real time.

#include "SyntheticDocument.h"

#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/KavelCoreModule.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationFormat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace kvl::core;

constexpr double sliceMicros = 32 * 1e6 / 48000; // 666.7

SmartPtr<KavelDocument> readDocument()
{
    const model::test::DocumentSize size{.tracks = 64, .groups = 8, .users = 2, .playersPerUser = 2};
    std::vector<std::uint8_t> bytes;
    olvest::core::writeObjectToData(model::test::syntheticDocument(size).get(), bytes,
                                    olvest::core::CompactBinarySerializationFormat::instance(),
                                    olvest::core::allPropertiesWriteOptions());
    SmartPtr<olvest::core::ModelObject> read = olvest::core::readObjectFromData(
        *KavelCoreModule::get()->kavelDocumentClass, bytes,
        SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
    return SmartPtr<KavelDocument>(static_cast<KavelDocument*>(read.get()));
}

void rootSlice(benchmark::State& state)
{
    const auto workers = static_cast<std::int32_t>(state.range(0));
    SmartPtr<KavelDocument> document = readDocument();
    DocumentNodeModel model(*document);
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), model);
    root->installRunOrders();

    engine::WorkerPool pool;
    pool.threads().setWorkerCount(workers);
    auto executor = std::make_unique<engine::ParallelComponentExecutor>(pool);
    engine::BlockContext context;
    context.frames = 32;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    context.executor = workers > 0 ? executor.get() : nullptr;
    std::int64_t slices = 0;
    for (auto _ : state) {
        context.meterUpdate = slices++ % 22 == 0; // every 15 ms of 32-frame slices
        root->processBlock(context);
    }
    state.counters["budget_share"] = benchmark::Counter(
        sliceMicros * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(rootSlice)->ArgName("workers")->Arg(0)->Arg(1)->Arg(4)->UseRealTime()->Unit(
    benchmark::kMicrosecond);

} // namespace
