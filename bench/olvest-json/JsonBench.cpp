// The JSON-like object text: the scanner's tokens of a strict JSON document, and of one long string
// with escapes, against RapidJSON's SAX parser on the same text (full precision, a handler that does
// nothing), and writing and reading an object graph of the framework's test module as text.
#include "olvest/json_io/JSONScanner.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "olvest/io/testing/RandomGraphs.h"

#include "base/core/StringInputStream.h"

#include <rapidjson/reader.h>

#include <benchmark/benchmark.h>

#include <string>

using base::core::SmartPtr;
using base::core::String;

namespace {

// About 64 KB: objects of integers, reals, strings with escapes, literals and nested arrays.
std::string strictDocument()
{
    std::string text = "[";
    for (int i = 0; text.size() < 64 * 1024; ++i) {
        if (i > 0)
            text += ",\n";
        text += "{\"id\": " + std::to_string(i * 7919) + ", \"gain\": " + std::to_string(i * 0.0173) +
                ", \"name\": \"track \\\"" + std::to_string(i) +
                "\\\" \\u00e9\", \"muted\": " + (i % 2 ? "true" : "false") +
                ", \"take\": null, \"levels\": [0.5, -12.25, 1e-3, " + std::to_string(-i) + "]}";
    }
    return text + "]";
}

// The whole document scanned token by token, with our scanner and with RapidJSON's SAX reader.
void scanOurs(benchmark::State& state, const std::string& document)
{
    const String text = String::fromUtf8(document.c_str());
    for (auto _ : state) {
        base::json_scanner::JSONScanner scanner(
            SmartPtr<base::core::InputStream>(new base::core::StringInputStream(text)));
        while (scanner.getCurrentToken()->getKind() != base::json_scanner::JSONScanner::Kind::endOfStream)
            scanner.nextToken();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void scanRapidJson(benchmark::State& state, const std::string& document)
{
    for (auto _ : state) {
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(document.c_str());
        benchmark::DoNotOptimize(reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, handler));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void BM_ScanStrictJson_Ours(benchmark::State& state)
{
    scanOurs(state, strictDocument());
}
BENCHMARK(BM_ScanStrictJson_Ours);

void BM_ScanStrictJson_RapidJson(benchmark::State& state)
{
    scanRapidJson(state, strictDocument());
}
BENCHMARK(BM_ScanStrictJson_RapidJson);

// About 256 KB: one string of object text quoted inside a request, as the edit storm sends a copy
// of a track (an escaped quotation mark every few dozen characters).
std::string longStringDocument()
{
    std::string text = "{\"data\": \"";
    for (int i = 0; text.size() < 256 * 1024; ++i)
        text += "{\\\"class\\\": \\\"note_event\\\", \\\"id\\\": " + std::to_string(i) +
                ", \\\"velocity\\\": 0.8}, ";
    return text + "\"}";
}

void BM_ScanLongString_Ours(benchmark::State& state)
{
    scanOurs(state, longStringDocument());
}
BENCHMARK(BM_ScanLongString_Ours);

void BM_ScanLongString_RapidJson(benchmark::State& state)
{
    scanRapidJson(state, longStringDocument());
}
BENCHMARK(BM_ScanLongString_RapidJson);

// A tree of nodes with weak links whose text is at least 100 KB, and that text.
struct Graph
{
    olvest::core::test::TestModel testModel;
    SmartPtr<olvest::core::test::Node> root;
    String text;

    Graph()
    {
        olvest::core::test::RandomGraphs graphs(testModel, 5);
        while (!root || text.length() < 100 * 1024) {
            root = graphs.treeWithLinks(6);
            text = olvest::json_io::writeObjectToText(root.get(), olvest::core::defaultWriteOptions());
        }
    }
};

void BM_WriteGraphAsText(benchmark::State& state)
{
    const Graph graph;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            olvest::json_io::writeObjectToText(graph.root.get(), olvest::core::defaultWriteOptions()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * graph.text.length()));
}
BENCHMARK(BM_WriteGraphAsText);

void BM_ReadGraphFromText(benchmark::State& state)
{
    const Graph graph;
    for (auto _ : state)
        benchmark::DoNotOptimize(olvest::json_io::readObjectFromText(graph.text, *graph.testModel.model,
                                                                     graph.testModel.module->nodeClass.get(),
                                                                     olvest::core::defaultReadOptions()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * graph.text.length()));
}
BENCHMARK(BM_ReadGraphFromText);

} // namespace
