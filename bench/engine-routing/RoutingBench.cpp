// CPU time of the routing's two per-slice loops against plain peers: the note merge of k inputs of
// 32 events each (ours, a heap-based k-way merge with a final stable pass) against a k-way merge
// over std::priority_queue with its heap storage reserved once, and the stereo mix of eight sources
// at 32 frames (the buffer kernels) against a plain add loop over the same buffers.
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/mirror/routing/AudioDestinationNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace {

// Two pairs of benchmarks share a fixture each, so the engine and its peer work on the same data.
// MergeInputs feeds NoteMerge and KWayMergePeer; MixInputs feeds StereoMix and PlainAddLoopPeer.
// Both fixtures are filled before the timing loop starts, so the figures cover the merging or
// mixing and not the setup.
constexpr std::int32_t eventsPerInput = 32;

struct MergeInputs
{
    explicit MergeInputs(std::int32_t count) : out(count * eventsPerInput)
    {
        // The fixed seed gives both merge benchmarks the same events at a given count.
        std::mt19937 random(11);
        for (std::int32_t i = 0; i < count; ++i) {
            buffers.push_back(std::make_unique<engine::EventBuffer<engine::NoteEvent>>(eventsPerInput));
            std::int32_t time = 0;
            for (std::int32_t e = 0; e < eventsPerInput; ++e) {
                // Steps of 0, 256, 512 or 768 keep an input's times from ever decreasing, which
                // the peer's merge relies on; a step of 0 produces equal times.
                time += std::int32_t(random() % 4) * 256;
                buffers.back()->push({time, e % 2, (i + e) % 128, 0.5f, 0, 0, 0, 0});
            }
            // Points at the heap object and not at the vector's slot, so it stays valid when
            // buffers grows.
            pointers.push_back(buffers.back().get());
        }
    }
    std::vector<std::unique_ptr<engine::EventBuffer<engine::NoteEvent>>> buffers;
    std::vector<const engine::EventBufferBase*> pointers;
    engine::EventBuffer<engine::NoteEvent> out;
};

void NoteMerge(benchmark::State& state)
{
    MergeInputs inputs(std::int32_t(state.range(0)));
    for (auto _ : state) {
        inputs.out.clear();
        engine::mergeNoteBuffers(inputs.out, inputs.pointers);
        benchmark::DoNotOptimize(inputs.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * eventsPerInput);
}

struct Head
{
    std::int32_t time;
    std::int32_t input;
    std::int32_t index;
    // Used through std::greater, this puts the smallest time on top of the heap and, at equal
    // times, the lowest input: heads of inputs 3 and 1 at time 256 come out as 1, then 3. index
    // needs no comparison because an input has at most one head in the heap.
    bool operator>(const Head& other) const
    {
        return time != other.time ? time > other.time : input > other.input;
    }
};

void KWayMergePeer(benchmark::State& state)
{
    MergeInputs inputs(std::int32_t(state.range(0)));
    std::vector<Head> storage;
    storage.reserve(inputs.pointers.size());
    // The queue takes over the reserved storage. It holds at most one head per input, and the pop
    // comes before the push, so the heap never outgrows the reserve during a pass.
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heap(std::greater<>{}, std::move(storage));
    for (auto _ : state) {
        inputs.out.clear();
        for (std::int32_t i = 0; i < std::int32_t(inputs.buffers.size()); ++i)
            heap.push({(*inputs.buffers[std::size_t(i)])[0].time, i, 0});
        while (!heap.empty()) {
            const Head head = heap.top();
            heap.pop();
            const auto& buffer = *inputs.buffers[std::size_t(head.input)];
            inputs.out.push(buffer[head.index]);
            // An exhausted input puts nothing back: after index 31, 32 < 32 is false. The heap
            // runs empty once this has happened to every input.
            if (head.index + 1 < buffer.count())
                heap.push({buffer[head.index + 1].time, head.input, head.index + 1});
        }
        benchmark::DoNotOptimize(inputs.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * eventsPerInput);
}

constexpr std::int32_t mixFrames = 32;
constexpr std::int32_t mixSources = 8;

struct MixInputs
{
    MixInputs() : destination(nullptr, 1024, 2)
    {
        for (std::int32_t s = 0; s < mixSources; ++s) {
            ports.push_back(std::make_unique<engine::AudioOutport>(1024, 2));
            engine::AudioBuffer& b = *ports.back()->buffer();
            b.stride = 2;
            for (std::int32_t i = 0; i < 2 * 1024; ++i)
                b.data()[i] = std::sin(0.01f * float(i + s));
            destination.addSource(ports.back().get());
        }
        context.frames = mixFrames;
    }
    std::vector<std::unique_ptr<engine::AudioOutport>> ports;
    // Declared after ports and so destroyed before them, while the ports given to addSource still
    // exist.
    kvl::mirror::AudioDestinationNode destination;
    engine::BlockContext context;
};

void StereoMix(benchmark::State& state)
{
    MixInputs inputs;
    for (auto _ : state) {
        inputs.destination.mixDown(inputs.context);
        benchmark::DoNotOptimize(inputs.destination.outputBuffer()->data());
        benchmark::ClobberMemory();
    }
    // Counts frames per source, 32 * 8 = 256 a pass, not the 512 samples.
    state.SetItemsProcessed(state.iterations() * mixFrames * mixSources);
}

void PlainAddLoopPeer(benchmark::State& state)
{
    MixInputs inputs;
    // The peer sums into a buffer of its own: the destination's output is the node's to write.
    std::vector<float> sum(std::size_t(2 * mixFrames));
    float* out = sum.data();
    for (auto _ : state) {
        // The first source is copied, which overwrites the previous pass's sum without a separate
        // clear; the other seven are added to it.
        const float* first = inputs.ports[0]->buffer()->data();
        for (std::int32_t i = 0; i < 2 * mixFrames; ++i)
            out[i] = first[i];
        for (std::int32_t s = 1; s < mixSources; ++s) {
            const float* in = inputs.ports[std::size_t(s)]->buffer()->data();
            for (std::int32_t i = 0; i < 2 * mixFrames; ++i)
                out[i] += in[i];
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * mixFrames * mixSources);
}

BENCHMARK(NoteMerge)->Arg(2)->Arg(16)->Arg(128);
BENCHMARK(KWayMergePeer)->Arg(2)->Arg(16)->Arg(128);
BENCHMARK(StereoMix);
BENCHMARK(PlainAddLoopPeer);

} // namespace
