// The compact binary encoding on a document-like graph of about 100,000 objects: four graphs of
// 25,041 nodes of the framework's test module (a root, 40 tracks, 25 clips each, 24 notes per
// clip; every node holding an int32, an int64, a float, a double, a bool and a short label),
// since one graph holds at most 32,767 objects. Each graph is its own byte vector, written with
// writeObjectToData and read with readObjectFromData, the entry points of objects that travel
// as bytes. The peers: memcpy of the same bytes, and Google protobuf parsing and serialising the
// same four trees as messages of the same shape (heap-allocated, and parsed into an arena, its
// fastest configuration). MB/s counts each encoding's own bytes; objects/s counts nodes.
#include "olvest/io/ObjectData.h"

#include "olvest/core/testing/TestModule.h"

#include "Document.pb.h"

#include <google/protobuf/arena.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using olvest::core::test::Node;
using Bytes = std::vector<std::uint8_t>;

constexpr int graphs = 4;
constexpr int tracks = 40;
constexpr int clipsPerTrack = 25;
constexpr int notesPerClip = 24;
// Counted from the inside out: a clip with its notes is 1 + 24 = 25 nodes, a track 1 + 25 * 25 =
// 626, a graph 1 + 40 * 626 = 25,041. Four graphs give 100,164 nodes. A change to the three shape
// constants must keep this value at or below the 32,767 objects that one graph can hold.
constexpr std::int64_t nodesPerGraph = 1 + tracks * (1 + clipsPerTrack * (1 + notesPerClip));
constexpr std::int64_t nodes = graphs * nodesPerGraph;

// The same four trees in four forms: model objects, compact bytes, protobuf messages and protobuf
// bytes. Index g means the same tree in all four vectors, and the benchmarks rely on that when
// they size an output buffer from one vector and fill it from another.
struct Document
{
    olvest::core::test::TestModel testModel;
    std::vector<SmartPtr<Node>> roots;
    std::vector<Bytes> compact;
    std::vector<tenvol::bench::Node> messages;
    std::vector<std::string> protobuf;
    std::int64_t compactBytes = 0;
    std::int64_t protobufBytes = 0;

    Document()
    {
        // The seed is fixed, so each run draws the same values and the byte totals stay comparable
        // between runs. Every node takes five draws in preorder; adding or reordering a draw
        // changes the data of all nodes after it.
        std::mt19937 random(20261213);
        const auto fill = [&](Node& node, tenvol::bench::Node& message, const char* kind, int index) {
            node.count = 2 + static_cast<std::int32_t>(random() % 98);
            // A 32-bit draw shifted by 20 bits stays below 2^52, so the value is large but never
            // negative.
            node.big = static_cast<std::int64_t>(random()) << 20;
            node.gain = static_cast<float>(random() % 10000) / 77.0f;
            node.level = static_cast<double>(random() % 1000) / 999.0;
            node.enabled = random() % 2 == 0;
            node.label = (std::string(kind) + " " + std::to_string(index)).c_str();
            message.set_count(node.count);
            message.set_big(node.big);
            message.set_gain(node.gain);
            message.set_level(node.level);
            message.set_enabled(node.enabled);
            // The text is taken from the node, not from kind and index again, so both encodings
            // carry exactly the label the model stored, such as "track 7".
            message.set_label(node.label.toUtf8());
        };
        for (int g = 0; g < graphs; ++g) {
            SmartPtr<Node> root = testModel.newNode();
            // The reference stays valid for this pass only: the next emplace_back may move the
            // messages to new storage. Everything that uses rootMessage, down to
            // SerializeAsString, therefore happens before the loop comes round.
            tenvol::bench::Node& rootMessage = messages.emplace_back();
            fill(*root, rootMessage, "document", g);
            for (int t = 0; t < tracks; ++t) {
                SmartPtr<Node> track = testModel.newNode();
                tenvol::bench::Node* trackMessage = rootMessage.add_items();
                fill(*track, *trackMessage, "track", t);
                for (int c = 0; c < clipsPerTrack; ++c) {
                    SmartPtr<Node> clip = testModel.newNode();
                    tenvol::bench::Node* clipMessage = trackMessage->add_items();
                    fill(*clip, *clipMessage, "clip", c);
                    for (int n = 0; n < notesPerClip; ++n) {
                        SmartPtr<Node> note = testModel.newNode();
                        fill(*note, *clipMessage->add_items(), "note", n);
                        // Inserting at n appends, which keeps the children in the order add_items
                        // gave the messages. Only the roots are stored in the vector, so after
                        // this scope a note lives on through its parent.
                        clip->insertItem(note.get(), n);
                    }
                    track->insertItem(clip.get(), c);
                }
                root->insertItem(track.get(), t);
            }
            roots.push_back(root);
            Bytes& bytes = compact.emplace_back();
            // Runs after the last track is inserted, since the bytes must hold the finished tree.
            // They serve later as the reader's input, as the memcpy source and as the size to
            // reserve for the writer.
            writeObjectToData(root.get(), bytes, olvest::core::CompactBinarySerializationFormat::instance(),
                              olvest::core::defaultWriteOptions());
            compactBytes += static_cast<std::int64_t>(bytes.size());
            protobuf.push_back(rootMessage.SerializeAsString());
            protobufBytes += static_cast<std::int64_t>(protobuf.back().size());
        }
    }
};

// Built on the first call and shared from then on, because the library may call a benchmark
// function several times while it settles the iteration count. Each benchmark calls this before
// its timed loop, so the construction is not measured. The object is never deleted, which leaves
// no teardown at exit.
Document& document()
{
    static Document* const instance = new Document();
    return *instance;
}

void count(benchmark::State& state, std::int64_t bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    // The invariant rate multiplies by the iterations and divides by the time, so the value given
    // here is the nodes of one iteration, not of the whole run.
    state.counters["objects"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Measures encoding without buffer growth: each output is reserved to the size the same graph took
// in the constructor, and clear keeps that capacity between passes.
void BM_compactWrite(benchmark::State& state)
{
    Document& doc = document();
    std::vector<Bytes> out(graphs);
    for (int g = 0; g < graphs; ++g)
        out[g].reserve(doc.compact[g].size());
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g) {
            out[g].clear();
            writeObjectToData(doc.roots[g].get(), out[g],
                              olvest::core::CompactBinarySerializationFormat::instance(),
                              olvest::core::defaultWriteOptions());
        }
        benchmark::ClobberMemory();
    }
    count(state, doc.compactBytes);
}

// The objects are released inside the loop, as protobuf's messages are.
void BM_compactRead(benchmark::State& state)
{
    Document& doc = document();
    const SmartPtr<const olvest::core::ReadOptions> options(&olvest::core::defaultReadOptions());
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g) {
            // The smart pointer ends with each pass of the inner loop, so at most one of the four
            // decoded graphs is alive at a time.
            SmartPtr<olvest::core::ModelObject> root =
                readObjectFromData(*doc.testModel.module->nodeClass, doc.compact[g], options);
            benchmark::DoNotOptimize(root.get());
        }
    }
    count(state, doc.compactBytes);
}

// What the reader cannot go below: the same objects made, filled, linked and released without any
// decoding (the labels from the messages' UTF-8 text).
SmartPtr<Node> build(const olvest::core::test::TestModel& testModel, const tenvol::bench::Node& message)
{
    SmartPtr<Node> node = testModel.newNode();
    node->count = message.count();
    node->big = message.big();
    node->gain = message.gain();
    node->level = message.level();
    node->enabled = message.enabled();
    node->label = base::core::String(message.label().c_str());
    // Each child is complete, with its own subtree, before it is linked. The temporary returned by
    // build lives until insertItem has returned, so the raw pointer is valid for the call. The
    // recursion is four levels deep here: document, track, clip, note.
    for (int i = 0; i < message.items_size(); ++i)
        node->insertItem(build(testModel, message.items(i)).get(), i);
    return node;
}

void BM_modelBuild(benchmark::State& state)
{
    Document& doc = document();
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g) {
            SmartPtr<Node> root = build(doc.testModel, doc.messages[g]);
            benchmark::DoNotOptimize(root.get());
        }
    }
    // No bytes are decoded here; the compact size is passed so that the MB/s figure can be set
    // directly beside that of BM_compactRead.
    count(state, doc.compactBytes);
}

void BM_memcpy(benchmark::State& state)
{
    Document& doc = document();
    std::vector<Bytes> out(graphs);
    // The outputs are resized, not just reserved, because memcpy writes into existing elements.
    // This also touches the memory before the timing starts.
    for (int g = 0; g < graphs; ++g)
        out[g].resize(doc.compact[g].size());
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g)
            std::memcpy(out[g].data(), doc.compact[g].data(), doc.compact[g].size());
        benchmark::ClobberMemory();
    }
    count(state, doc.compactBytes);
}

void BM_protobufSerialize(benchmark::State& state)
{
    Document& doc = document();
    // SerializeToString replaces the contents but keeps the string's buffer, so growth is paid in
    // the first pass only.
    std::vector<std::string> out(graphs);
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g)
            doc.messages[g].SerializeToString(&out[g]);
        benchmark::ClobberMemory();
    }
    count(state, doc.protobufBytes);
}

void BM_protobufParse(benchmark::State& state)
{
    Document& doc = document();
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g) {
            tenvol::bench::Node message;
            if (!message.ParseFromString(doc.protobuf[g]))
                state.SkipWithError("protobuf refused its own bytes");
            benchmark::DoNotOptimize(message);
        }
    }
    count(state, doc.protobufBytes);
}

void BM_protobufParseArena(benchmark::State& state)
{
    Document& doc = document();
    for (auto _ : state) {
        for (int g = 0; g < graphs; ++g) {
            // The arena owns the message, so nothing deletes it. Leaving this scope frees the
            // whole tree at once, and both that and the arena's own block allocations are part of
            // the measured time.
            google::protobuf::Arena arena;
            auto* message = google::protobuf::Arena::CreateMessage<tenvol::bench::Node>(&arena);
            if (!message->ParseFromString(doc.protobuf[g]))
                state.SkipWithError("protobuf refused its own bytes");
            benchmark::DoNotOptimize(message);
        }
    }
    count(state, doc.protobufBytes);
}

BENCHMARK(BM_compactWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compactRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_modelBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_protobufSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_protobufParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_protobufParseArena)->Unit(benchmark::kMillisecond);

} // namespace
