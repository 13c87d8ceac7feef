// A device chain per 32-frame slice: idle with 8 devices switched off (the chain then has no
// routine at all), and running 8 devices whose contents do nothing, against calling the same
// devices' routines directly, so that the difference is the chain's own cost. The note merge over
// 2 to 128 inputs of 4 events each against the k-way merge of mergeNoteBuffers (no held-key rule).
// Figures: bench/README.md.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/core/processors/routing/NoteMergeProcessor.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/device/DeviceNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Measures what a device chain adds to its devices' own work, and what merging note inputs costs
// by two methods. The `Chain` fixture wires eight devices with empty contents into one chain node;
// the benchmarks then run the chain's routine, or fetch the devices' routines out of an identical
// chain and call them in turn. `MergeInputs` plays the same part for the merges, giving both the
// same events, once as ports and once as buffers. The contexts and nodes are made before the timed
// loops.
constexpr engine::ProcessingFormat format{48000, 32};

engine::BlockContext slice()
{
    return engine::testsupport::contextOf(32, 48000);
}

// Contents that only count their slices.
class IdleContents final : public kvl::mirror::ComponentNode
{
public:
    IdleContents() : ComponentNode(nullptr) {}
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &audio : nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    // The routine is bound to this object, so the object has to stay where it is. `Chain` holds it
    // by `unique_ptr`, and a growing vector moves only the pointer.
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&IdleContents::process>(this);
    }
    void process(const engine::BlockContext&) { ++runs; }
    engine::AudioOutport audio{format.blockSize, 2};
    std::int64_t runs = 0;
};

// The on/off input of a device: port 0 carries a single true event, set at construction and not
// changed afterwards.
class Enabled final : public kvl::mirror::ComponentNode
{
public:
    Enabled() : ComponentNode(nullptr) { source.events({{engine::carriedEventTime, true}}); }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    engine::testsupport::BoolSource source{engine::PortKind::boolParameter};
};

// `node` is declared last and so destroyed first, while the contents, the enabling nodes and the
// input it points to still exist.
struct Chain
{
    explicit Chain(bool active) : node(nullptr, setup())
    {
        input.constant({0.5f, 0.5f});
        for (std::int32_t i = 0; i < 8; ++i) {
            contents.push_back(std::make_unique<IdleContents>());
            enabled.push_back(std::make_unique<Enabled>());
            auto* device =
                new kvl::mirror::NativeDeviceNode(nullptr, format, true, false); // the chain owns it
            // The enabling event is true in both kinds of chain; `active` alone makes the
            // difference between idle and running. The device gets its parts before it is
            // inserted, so the chain takes in a finished child.
            device->syncFromParts(enabled.back().get(), nullptr, contents.back().get(), 0, active);
            node.childInserted(0, device, i);
        }
        node.connectInport(0, &input.port);
        node.setInputActivity(active, false);
    }
    static kvl::mirror::DeviceChainSetup setup()
    {
        kvl::mirror::DeviceChainSetup s;
        s.format = format;
        return s;
    }
    engine::testsupport::AudioSource input{format.blockSize, 2};
    std::vector<std::unique_ptr<IdleContents>> contents;
    std::vector<std::unique_ptr<Enabled>> enabled;
    kvl::mirror::DeviceChainNode node;
};

// The routine is looked up inside the loop, as a caller would do each slice, so the figure is the
// cost of that lookup and the check for none.
void idleChainOfEightDevices(benchmark::State& state)
{
    Chain chain(false);
    const engine::BlockContext context = slice();
    for (auto _ : state) {
        const engine::ProcessFunction& routine = chain.node.processFunction();
        if (!routine.isNone())
            routine(context);
        benchmark::ClobberMemory();
    }
    // Shows in the results which path was timed: 0 means there was no routine to call.
    state.counters["routine"] = chain.node.processFunction().isNone() ? 0 : 1;
}

void runningChainOfEightDevices(benchmark::State& state)
{
    Chain chain(true);
    const engine::BlockContext context = slice();
    // Copied once before the loop, so the lookup is not part of this figure.
    const engine::ProcessFunction routine = chain.node.processFunction();
    for (auto _ : state)
        routine(context);
    state.counters["devices"] = 8;
}

// Takes the routines from a chain built exactly like the running one, so the devices do the same
// work and only the chain's routine is left out.
void eightDevicesCalledDirectly(benchmark::State& state)
{
    Chain chain(true);
    const engine::BlockContext context = slice();
    std::vector<engine::ProcessFunction> routines;
    for (std::size_t i = 0; i < chain.node.deviceCount(); ++i)
        routines.push_back(chain.node.deviceAt(i)->processFunction());
    for (auto _ : state) {
        for (const engine::ProcessFunction& routine : routines)
            routine(context);
        benchmark::ClobberMemory();
    }
    state.counters["devices"] = 8;
}

// The sources own the buffers and `buffers` only points into them. Each source is a separate heap
// object, so these pointers stay valid as the vectors grow.
struct MergeInputs
{
    explicit MergeInputs(std::int32_t n)
    {
        for (std::int32_t i = 0; i < n; ++i) {
            sources.push_back(std::make_unique<engine::testsupport::NoteSource>());
            auto& buffer = sources.back()->port.writable<engine::NoteEvent>();
            // Times rise within each input, as a merge of sorted inputs needs. Input 3 has frames
            // 3, 10, 17 and 24 with keys 12 to 15. The latest possible frame is 21 + 4 = 25,
            // inside the 32-frame slice. From input 32 on the keys repeat those of earlier inputs.
            for (std::int32_t e = 0; e < 4; ++e)
                buffer.push({engine::testsupport::atFrame(e * 7 + i % 5), e % 2, (i * 4 + e) % 128, 0.5f, 0,
                             0, 0, 0});
            buffers.push_back(&buffer);
        }
    }
    std::vector<std::unique_ptr<engine::testsupport::NoteSource>> sources;
    std::vector<const engine::EventBufferBase*> buffers;
};

void noteMergeProcessor(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    MergeInputs inputs(n);
    engine::NoteMergeProcessor merge(n);
    for (std::int32_t i = 0; i < n; ++i)
        merge.connectInport(i, &inputs.sources[std::size_t(i)]->port);
    const engine::BlockContext context = slice();
    for (auto _ : state) {
        merge.process(context);
        benchmark::ClobberMemory();
    }
    state.counters["inputs"] = n;
}

void kWayMerge(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    MergeInputs inputs(n);
    // Room for twice the largest case, 128 inputs of 4 events, which is 512.
    engine::EventBuffer<engine::NoteEvent> out(1024);
    for (auto _ : state) {
        // Part of the timed work: each merge starts with an empty output.
        out.clear();
        engine::mergeNoteBuffers(out, inputs.buffers);
        benchmark::ClobberMemory();
    }
    state.counters["inputs"] = n;
}

} // namespace

BENCHMARK(idleChainOfEightDevices);
BENCHMARK(runningChainOfEightDevices);
BENCHMARK(eightDevicesCalledDirectly);
// The input counts run are 2, 4, 16, 64 and 128: the two ends and the powers of 4 between them.
// `kWayMerge` uses the same, so the rows pair up.
BENCHMARK(noteMergeProcessor)->RangeMultiplier(4)->Range(2, 128);
BENCHMARK(kWayMerge)->RangeMultiplier(4)->Range(2, 128);
