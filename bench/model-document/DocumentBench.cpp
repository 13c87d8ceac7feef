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

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"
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
// The same arrangement with the rest of the document's parts: nested groups, users with preview
// players, an instrument device of atoms on the first track, return tracks and the routing.
constexpr DocumentSize everyPart{.tracks = 64,
                                 .clips = 1000,
                                 .notes = 100000,
                                 .groups = 8,
                                 .users = 2,
                                 .playersPerUser = 2,
                                 .instrument = true,
                                 .returnTracks = 2,
                                 .routed = true};

// The objects below object, itself included, through its strong relationships.
std::int64_t objectsBelow(olvest::core::ModelObject* object)
{
    std::int64_t count = 1;
    for (const auto& member : object->getDefinition()->getMembers()) {
        const olvest::core::MemberKind kind = member->getMemberKind();
        if (kind != olvest::core::MemberKind::oneToOne && kind != olvest::core::MemberKind::oneToMany &&
            kind != olvest::core::MemberKind::movableOneToOne)
            continue;
        auto* relationship = static_cast<olvest::core::RelationshipDefinition*>(member.get());
        if (!relationship->isStrong())
            continue;
        for (std::int32_t i = 0; i < relationship->getCount(object); ++i)
            if (olvest::core::ModelObject* item = relationship->getItem(object, i))
                count += objectsBelow(item);
    }
    return count;
}

struct Document
{
    SmartPtr<kvl::core::KavelDocument> root;
    Bytes bytes;
    std::int64_t objects;

    explicit Document(const DocumentSize& size = fullSize)
        : root(model::test::syntheticDocument(size)), objects(objectsBelow(root.get()))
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

// The read of the document with every part, per object and per byte against BM_documentRead.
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

// What the root's observing its descendants adds to a read: the walk that tells each object of the
// graph read that it lies below the root.
void BM_documentRootAttachesDescendants(benchmark::State& state)
{
    SmartPtr<olvest::core::ModelObject> root = read(document().bytes);
    for (auto _ : state)
        root->notifyDescendantsAdded();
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
BENCHMARK(BM_documentRootAttachesDescendants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_documentWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_documentBuild)->Unit(benchmark::kMillisecond);
