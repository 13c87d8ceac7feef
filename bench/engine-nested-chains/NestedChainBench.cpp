// Drum pads and parallel layer containers per 32-frame slice. Pads: 4 of them playing (a note on
// each of their keys every slice), among 4 or 128 pads; layers: 2 running among 2 or 16, the others
// switched off. Each playing pad or running layer is a chain of one device whose contents write a
// constant level. The difference between the two sizes over the idle ones is the cost of one idle
// pad or layer. Figures: bench/README.md.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/DrumPadsNode.h"
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/device/DeviceNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr engine::ProcessingFormat format{48000, 32};

// Contents whose audio output is a constant level.
class LevelContents final : public kvl::mirror::ComponentNode
{
public:
    LevelContents() : ComponentNode(nullptr)
    {
        audio.buffer()->data()[0] = audio.buffer()->data()[1] = 0.25f;
    }
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &audio : nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&LevelContents::process>(this);
    }
    void process(const engine::BlockContext&) { audio.buffer()->makeConstant(); }
    engine::AudioOutport audio{format.blockSize, 2};
};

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

// A nested chain of one device; `on` switches the device.
struct Layer
{
    Layer(bool on, std::int32_t key)
        : chain(*new kvl::mirror::DeviceChainNode(nullptr, kvl::mirror::DeviceChainSetup{format})),
          node(nullptr, true)
    {
        device.syncFromParts(&enabled, nullptr, &contents, 0, on);
        chain.childInserted(0, &device, 0);
        kvl::mirror::NestedDeviceChainParts parts;
        parts.chain = &chain;
        parts.isForDrums = true;
        parts.playNote = key;
        node.sync(parts);
    }
    ~Layer()
    {
        chain.attach(nullptr);
        chain.relationCleared(0); // the device is the layer's
    }
    Enabled enabled;
    LevelContents contents;
    kvl::mirror::NativeDeviceNode device{nullptr, format, true, false};
    kvl::mirror::DeviceChainNode& chain; // the nested chain's
    kvl::mirror::NestedDeviceChainNode node;
};

template <class Container> struct Rig
{
    Rig(std::int32_t count, std::int32_t running, bool pads) : container(makeContainer())
    {
        input.constant({0.0f, 0.0f});
        for (std::int32_t i = 0; i < count; ++i) {
            layers.push_back(std::make_unique<Layer>(pads || i < running, i));
            container->childInserted(0, &layers.back()->node, i);
        }
        container->connectInport(0, &input.port);
        container->connectInport(1, &notes.port);
        auto& buffer = notes.port.writable<engine::NoteEvent>();
        // Four pads play: a note on each of keys 0, 32, 64 and 96 (or 0 to 3 among 4 pads).
        for (std::int32_t i = 0; pads && i < running; ++i)
            buffer.push({0, 0, count > running ? i * (count / running) : i, 1.0f, 0, 0, 0, 0});
    }
    ~Rig() { container->relationCleared(0); }
    static Container* makeContainer() { return new Container(nullptr, format); }
    engine::testsupport::AudioSource input{format.blockSize, 2};
    engine::testsupport::NoteSource notes;
    std::vector<std::unique_ptr<Layer>> layers;
    std::unique_ptr<Container> container;
};

template <class Container> void run(benchmark::State& state, bool pads)
{
    const auto count = std::int32_t(state.range(0));
    const std::int32_t running = pads ? 4 : 2;
    Rig<Container> rig(count, running, pads);
    const engine::BlockContext context = engine::testsupport::contextOf(32, 48000);
    for (std::int32_t i = 0; i < 10; ++i)
        rig.container->processFunction()(context);
    for (auto _ : state) {
        rig.container->processFunction()(context);
        benchmark::ClobberMemory();
    }
    state.counters["idle"] = count - running;
}

void drumPadsWithFourPlaying(benchmark::State& state)
{
    run<kvl::mirror::DrumPadsNode>(state, true);
}

void parallelLayersWithTwoActive(benchmark::State& state)
{
    run<kvl::mirror::ParallelNestedDeviceChainContainerNode>(state, false);
}

} // namespace

BENCHMARK(drumPadsWithFourPlaying)->Arg(4)->Arg(128);
BENCHMARK(parallelLayersWithTwoActive)->Arg(2)->Arg(16);
