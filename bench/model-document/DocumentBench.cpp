// A document root with 64 tracks, 1,000 instrument clips and 100,000 notes, built with the
// generated classes of the engine's model and written with writeObjectToData in the compact binary
// encoding with every property, as a document travels, then read back with readObjectFromData. The peer:
// building the same graph through the generated classes without decoding anything.
//
// Memory: "heap_held" is what the read graph keeps allocated (glibc's mallinfo2 after the read
// less before it), "peak_rss" the process's peak resident size at the end of the run, which
// includes the source document and its bytes.

#include "SyntheticDocument.h"

#include "kavel_core/KavelCoreModule.h"

#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationFormat.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;
using model::test::DocumentSize;
using Bytes = std::vector<std::uint8_t>;

constexpr DocumentSize fullSize{.tracks = 64, .clips = 1000, .notes = 100000};
// The same arrangement with one object at least of every engine class a document holds: nested
// groups, users with preview players, the instrument of atoms on the first track, return tracks and
// the routing, a device of every atom, drum pads and nested chains, a plug-in device without a host,
// automation lanes on every track, clip automation on every clip, an expression on every note,
// launcher slots, an audio clip and markers.
constexpr DocumentSize everyPart{.tracks = 64,
                                 .clips = 1000,
                                 .notes = 100000,
                                 .groups = 8,
                                 .users = 2,
                                 .playersPerUser = 2,
                                 .instrument = true,
                                 .returnTracks = 2,
                                 .routed = true,
                                 .everyClass = true};

struct Document
{
    SmartPtr<kvl::core::KavelDocument> root;
    Bytes bytes;
    std::int64_t objects;

    explicit Document(const DocumentSize& size = fullSize)
        : root(model::test::syntheticDocument(size)),
          objects(static_cast<std::int64_t>(model::test::graphObjects(root.get()).size()))
    {
        olvest::core::writeObjectToData(root.get(), bytes,
                                        olvest::core::CompactBinarySerializationFormat::instance(),
                                        olvest::core::allPropertiesWriteOptions());
    }
};

Document& document()
{
    static Document* const instance = new Document();
    return *instance;
}

SmartPtr<olvest::core::ModelObject> read(const Bytes& bytes)
{
    return olvest::core::readObjectFromData(
        *kvl::core::KavelCoreModule::get()->kavelDocumentClass, bytes,
        SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void count(benchmark::State& state)
{
    state.counters["notes/s"] =
        benchmark::Counter(fullSize.notes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(document().bytes.size());
    state.counters["objects"] = static_cast<double>(document().objects);
    state.counters["peak_rss"] = peakResidentBytes();
}

// The graph read is released inside the loop.
void BM_documentRead(benchmark::State& state)
{
    Document& doc = document();
    std::size_t held = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        SmartPtr<olvest::core::ModelObject> root = read(doc.bytes);
        held = heapInUse() - before;
        benchmark::DoNotOptimize(root.get());
    }
    count(state);
    state.counters["heap_held"] = static_cast<double>(held);
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(doc.objects), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.bytes.size()));
}

// The read of the document with every engine class, per object and per byte against BM_documentRead.
void BM_documentReadEveryPart(benchmark::State& state)
{
    static Document* const doc = new Document(everyPart);
    for (auto _ : state) {
        SmartPtr<olvest::core::ModelObject> root = read(doc->bytes);
        benchmark::DoNotOptimize(root.get());
    }
    state.counters["bytes"] = static_cast<double>(doc->bytes.size());
    state.counters["objects"] = static_cast<double>(doc->objects);
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(doc->objects), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc->bytes.size()));
}

void BM_documentWrite(benchmark::State& state)
{
    Document& doc = document();
    Bytes out;
    out.reserve(doc.bytes.size());
    for (auto _ : state) {
        out.clear();
        olvest::core::writeObjectToData(doc.root.get(), out,
                                        olvest::core::CompactBinarySerializationFormat::instance(),
                                        olvest::core::allPropertiesWriteOptions());
        benchmark::ClobberMemory();
    }
    count(state);
}

// The walk that ends every read of the document: each object is told the observers above it (the
// root and its track), in one pass over the graph.
void BM_documentAnnounceToObservers(benchmark::State& state)
{
    SmartPtr<olvest::core::ModelObject> root = read(document().bytes);
    for (auto _ : state)
        root->notifyObserversInSubtree();
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(document().objects),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// The peer: the same graph made, filled and linked through the generated classes, then released.
void BM_documentBuild(benchmark::State& state)
{
    document();
    for (auto _ : state) {
        SmartPtr<kvl::core::KavelDocument> root = model::test::syntheticDocument(fullSize);
        benchmark::DoNotOptimize(root.get());
    }
    count(state);
}

} // namespace

BENCHMARK(BM_documentRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_documentReadEveryPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_documentAnnounceToObservers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_documentWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_documentBuild)->Unit(benchmark::kMillisecond);
