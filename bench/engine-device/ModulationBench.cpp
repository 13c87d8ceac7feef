// A modulation mapping's signal per 32-frame slice, as a value atom reads it: a monophonic source
// without delay (a pointer walk), with a 48-frame delay, and a polyphonic source of 8 voices, 4 of
// them sounding, whose voice mix is made afresh each slice. Figures: bench/README.md.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/device/ModulationSourceAtomNode.h"
#include "engine/mirror/device/ModulationSourceAtomProcessor.h"
#include "engine/mirror/parameters/DeviceModulationMappingNode.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Times how a mapping node fetches its source's signal for one slice. `mapping` builds the whole
// path: an atom that creates the processors, a host that says which voices sound, the source node
// between them, and the mapping node that is asked for its buffer. The three benchmarks differ
// only in whether the source is polyphonic and in the delay.
const engine::ProcessingFormat benchFormat{48000, 32};

class BenchSourceAtom final : public kvl::mirror::AtomModel
{
public:
    explicit BenchSourceAtom(bool polyphonic) : polyphonic_(polyphonic) {}
    std::int32_t voiceCount() const override { return polyphonic_ ? 8 : 1; }
    bool isPolyphonic() const override { return polyphonic_; }
    bool wantsProcessors() const override { return true; }
    // A new record with each call, since `createProcessors` hands it on to the processor set,
    // which holds one processor per voice.
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<engine::ProcessorCreationRecord>();
        engine::makeCreationRecord(
            *record,
            &engine::ProcessorCreatorSingleton<kvl::mirror::ModulationSourceAtomProcessor>::instance(),
            {engine::PortKind::audioMono}, {engine::PortKind::audioMono}, 0, benchFormat);
        return record;
    }
    std::unique_ptr<kvl::mirror::ProcessorSet> createProcessors() override
    {
        return kvl::mirror::ProcessorSet::make(makeCreationRecord(), voiceCount());
    }

private:
    bool polyphonic_;
};

class BenchVoiceHost final : public kvl::mirror::EngineObjectNode, public kvl::mirror::AtomHost
{
public:
    BenchVoiceHost() : EngineObjectNode(nullptr) {}
    const std::int32_t* voiceActivity() override { return sounding.data(); }
    void atomProcessorsChanged(kvl::mirror::AbstractAtomNode*) override {}
    EngineObjectNode* queryParentChain() override { return this; }
    // Nonzero marks a sounding voice, here 0, 2, 4 and 6. `voiceActivity` gives out a pointer into
    // this array, so the host must outlive the source; `mapping` declares it first for that
    // reason.
    std::array<std::int32_t, 8> sounding{1, 0, 1, 0, 1, 0, 1, 0};
};

void mapping(benchmark::State& state, bool polyphonic, std::int32_t delay)
{
    BenchSourceAtom atom(polyphonic);
    BenchVoiceHost host;
    kvl::mirror::ModulationSourceAtomNode source(nullptr, atom);
    // The source is synced and attached before its voices are counted and connected below.
    source.syncFromModel();
    source.attach(&host);
    engine::testsupport::AudioSource input(32, 1);
    // A ramp from 0 to 31/32. Its first frame is 0, so only a later frame can show that a signal
    // came through.
    input.fill([](std::int32_t f, std::int32_t) { return float(f) / 32.0f; });
    for (std::int32_t voice = 0; voice < source.processorCount(); ++voice)
        source.connectVoiceInport(0, voice, &input.port);
    kvl::mirror::DeviceModulationMappingNode node(nullptr, &source, 0.5f, false, delay, benchFormat);
    engine::BlockContext context = engine::testsupport::contextOf(32, 48000);
    // Two slices first, so that a delayed signal has arrived by the first timed one.
    node.modulationBuffer(context);
    // The counter is the one field moved on between calls, so it is what tells the node that a new
    // slice has begun.
    ++context.sliceCounter;
    node.modulationBuffer(context);
    float sum = 0;
    for (auto _ : state) {
        ++context.sliceCounter;
        const engine::AudioBuffer* buffer = node.modulationBuffer(context);
        // The last frame of the slice. With a delay of 48 frames, the first timed slice shows here
        // frame 95 - 48 = 47 of the input, which is frame 15 of the slice before.
        sum += buffer->data()[31 * buffer->stride];
        benchmark::DoNotOptimize(sum);
    }
    // The ramp is not negative, so a sum of 0 means that nothing arrived and the timing would be
    // worthless.
    if (sum <= 0)
        state.SkipWithError("the mapping carried no signal");
}

void monophonicMapping(benchmark::State& state)
{
    mapping(state, false, 0);
}

// 48 frames is one and a half slices, so the delayed signal spans slice borders.
void delayedMapping(benchmark::State& state)
{
    mapping(state, false, 48);
}

void polyphonicSourceMix(benchmark::State& state)
{
    mapping(state, true, 0);
}

BENCHMARK(monophonicMapping);
BENCHMARK(delayedMapping);
BENCHMARK(polyphonicSourceMix);

} // namespace
