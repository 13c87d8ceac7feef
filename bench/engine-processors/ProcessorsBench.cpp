// CPU time per slice of the processors' per-frame work against the plain loops it comes down to,
// of slices that only pass an input through, and of an atom node's voice dispatch.
#include "PlainLoops.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/processors/routing/MixerModuleProcessor.h"
#include "engine/core/processors/routing/MuteProcessor.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/atoms/ProcessorSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using engine::AudioOutport;
using engine::BlockContext;
using engine::BoolEvent;
using engine::PortKind;
using engine::ProcessorCreationRecord;

// Longest slice the buffers here can hold: each Signal and plain output is allocated with this
// many frames, and the creation record announces the same limit. An Arg registered below must not
// exceed it; the pass-through runs go right up to 1024.
constexpr std::int32_t maxFrames = 1024;

ProcessorCreationRecord recordOf(engine::PortKindList inputs, engine::PortKindList outputs)
{
    ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, inputs, outputs, 0, {44100, maxFrames});
    return record;
}

// Sets only the slice length and the rate, which matches the 44100 in recordOf; the other fields
// keep their defaults.
BlockContext contextOf(std::int32_t frames)
{
    BlockContext context;
    context.frames = frames;
    context.sampleRate = 44100;
    return context;
}

// An outport holding a signal of `channels` channels.
struct Signal : AudioOutport
{
    Signal(std::int32_t channels, float scale) : AudioOutport(maxFrames, channels)
    {
        engine::AudioBuffer& b = *buffer();
        // A stride equal to the channel count makes the samples interleaved, so the loop below
        // fills maxFrames * channels adjacent floats.
        b.stride = channels;
        // The index counts floats, not frames. In stereo, frame 1 therefore holds the sine at 0.02
        // and 0.03, two neighbouring points of one curve, and the channels differ. The scale
        // bounds the amplitude.
        for (std::int32_t i = 0; i < maxFrames * channels; ++i)
            b.data()[i] = scale * std::sin(0.01f * float(i));
    }
};

// Volume and pan are full signals instead of constants, so their values change from frame to
// frame. Ports are connected and the process function is fetched before the loop, which leaves
// only the call itself in the timing.
void MixerStage(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::MixerModuleProcessor mixer(
        recordOf({PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono}, {PortKind::audioStereo}));
    Signal in(2, 1), volume(1, 0.5f), pan(1, 0.9f);
    mixer.connectInport(0, &in);
    mixer.connectInport(1, &volume);
    mixer.connectInport(2, &pan);
    const BlockContext context = contextOf(frames);
    const engine::ProcessFunction process = mixer.processFunction();
    for (auto _ : state) {
        process(context);
        benchmark::ClobberMemory();
    }
}

void MixerStagePlain(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    Signal in(2, 1), volume(1, 0.5f), pan(1, 0.9f);
    AudioOutport out(maxFrames, 2);
    for (auto _ : state) {
        peers::panStereo(out.buffer()->data(), in.buffer()->data(), volume.buffer()->data(),
                         pan.buffer()->data(), frames);
        // Nothing here reads the output. The barrier makes the compiler treat the stored samples
        // as needed, so the loop cannot be dropped as dead work.
        benchmark::ClobberMemory();
    }
}

// The mute state flips every slice, so every slice computes a fade.
void RunningFade(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::MuteProcessor mute(recordOf({}, {PortKind::audioStereo}));
    Signal in(2, 1);
    engine::DiscreteParameterOutport muteState(PortKind::boolParameter, 8);
    mute.connectInport(0, &in);
    mute.connectInport(1, &muteState);
    mute.attach(nullptr);
    const BlockContext context = contextOf(frames);
    const engine::ProcessFunction process = mute.processFunction();
    bool muted = false;
    for (auto _ : state) {
        auto& events = muteState.writable<BoolEvent>();
        // Without the clear, one more event would pile up in the outport with each slice. This way
        // the processor finds exactly one, at frame 0.
        events.clear();
        // The assignment inside the event flips the state and sends it in one step: the first
        // slice gets true, the second false, and so on.
        events.push({0, muted = !muted});
        process(context);
        benchmark::ClobberMemory();
    }
}

void RunningFadePlain(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    Signal in(2, 1);
    AudioOutport out(maxFrames, 2);
    float gain = 0;
    bool muted = false;
    for (auto _ : state) {
        muted = !muted;
        // The returned gain goes into the next call, so each slice continues from where the last
        // one ended while the sign of the step turns. At 1/882 a frame, going from 0 to 1 would
        // take 882 frames, or 20 ms at 44100 Hz; a slice of 256 frames covers about 0.29 of that.
        gain = peers::fadeStereo(out.buffer()->data(), in.buffer()->data(), gain,
                                 muted ? -1.0f / 882 : 1.0f / 882, frames);
        benchmark::ClobberMemory();
    }
}

// Only the carried state: the output links the input; no sample is touched whatever the length.
void MutePassThrough(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::MuteProcessor mute(recordOf({}, {PortKind::audioStereo}));
    Signal in(2, 1);
    engine::DiscreteParameterOutport muteState(PortKind::boolParameter, 8);
    // Pushed once and left in place, so each iteration sees the same unmuted state and no change
    // that would start a fade.
    muteState.writable<BoolEvent>().push({engine::carriedEventTime, false});
    mute.connectInport(0, &in);
    mute.connectInport(1, &muteState);
    mute.attach(nullptr);
    const BlockContext context = contextOf(frames);
    for (auto _ : state) {
        // Unlike in RunningFade, the process function is fetched anew in each iteration, so its
        // lookup is part of the measured time.
        mute.processFunction()(context);
        benchmark::ClobberMemory();
    }
}

void SwitcherPassThrough(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::FadingAudioSwitcherProcessor switcher(recordOf({}, {PortKind::audioStereo}));
    Signal a(2, 1), b(2, 0.5f);
    engine::DiscreteParameterOutport selector(PortKind::boolParameter, 8);
    // One carried value serves the whole run. The selection does not change inside the loop, so no
    // crossfade between the two inputs is started there.
    selector.writable<BoolEvent>().push({engine::carriedEventTime, true});
    switcher.connectInport(0, &a);
    switcher.connectInport(1, &b);
    switcher.connectInport(2, &selector);
    switcher.attach(nullptr);
    const BlockContext context = contextOf(frames);
    for (auto _ : state) {
        switcher.processFunction()(context);
        benchmark::ClobberMemory();
    }
}

// A voice whose work is one add.
class Voice final : public kvl::mirror::AtomProcessor
{
public:
    // Takes the two arguments that the creator passes on in SixteenVoices::createProcessors and
    // needs neither, as a voice has no ports and no settings.
    Voice(const ProcessorCreationRecord&, const engine::ProcessorCreationParameters&) {}
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    engine::Inport* getInport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 0; }
    engine::ProcessFunction getProcessFunction() override
    {
        // The function is bound to this object, so a caller may keep it only as long as the voice
        // lives.
        return engine::ProcessFunction::of<&Voice::process>(this);
    }
    // The add is so cheap that the time measured is almost entirely that of reaching the voice.
    // The slice length is only a number to add here and does not scale the work.
    void process(const BlockContext& context) { sum += context.frames; }
    std::int64_t sum = 0;
};

class SixteenVoices final : public kvl::mirror::AtomModel
{
public:
    std::int32_t voiceCount() const override { return 16; }
    bool isPolyphonic() const override { return true; }
    bool wantsProcessors() const override { return true; }
    std::unique_ptr<ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<ProcessorCreationRecord>(recordOf({}, {}));
        // The record points to a shared creator that it does not own; createProcessors uses it to
        // build the voices.
        record->creator = &engine::ProcessorCreatorSingleton<Voice>::instance();
        return record;
    }
    std::unique_ptr<kvl::mirror::ProcessorSet> createProcessors() override
    {
        auto set = std::make_unique<kvl::mirror::ProcessorSet>();
        // The record has to come first because its creator makes the voices. Storing it in the set
        // keeps it alive alongside the processors built from it.
        set->record = makeCreationRecord();
        // Each voice is told the total and its own index, from {16, 0} to {16, 15}. The bound must
        // agree with voiceCount(). The raw pointer from create goes straight into a unique_ptr,
        // which owns it from then on.
        for (std::int32_t v = 0; v < 16; ++v)
            set->add(std::unique_ptr<engine::Processor>(
                static_cast<engine::Processor*>(set->record->creator->create(*set->record, {16, v}))));
        return set;
    }
};

void SixteenVoiceDispatch(benchmark::State& state)
{
    // Declared before the node so that it is destroyed after it.
    SixteenVoices atom;
    kvl::mirror::AtomNode node(nullptr, atom);
    // The node is synced with the model and attached before its process function is fetched. One
    // call of that function then stands for the dispatch to all voices.
    node.syncFromModel();
    node.attach(nullptr);
    const BlockContext context = contextOf(64);
    const engine::ProcessFunction process = node.processFunction();
    for (auto _ : state) {
        process(context);
        benchmark::ClobberMemory();
    }
}

// The same 16 voices called one by one through their own process functions, as a parent calls
// 16 children.
void SixteenDirectCalls(benchmark::State& state)
{
    SixteenVoices atom;
    kvl::mirror::AtomNode node(nullptr, atom);
    node.syncFromModel();
    node.attach(nullptr);
    // Collected before the loop so that only the calls are timed. The functions refer to voices
    // held by the node, which is declared earlier and so outlives this vector.
    std::vector<engine::ProcessFunction> calls;
    for (std::int32_t v = 0; v < 16; ++v)
        calls.push_back(node.processor(v)->processFunction());
    const BlockContext context = contextOf(64);
    for (auto _ : state) {
        for (const engine::ProcessFunction& call : calls)
            call(context);
        benchmark::ClobberMemory();
    }
}

// Each processor runs at the same lengths as its plain loop, so the difference between the two is
// the processor's overhead.
BENCHMARK(MixerStage)->Arg(32)->Arg(256);
BENCHMARK(MixerStagePlain)->Arg(32)->Arg(256);
BENCHMARK(RunningFade)->Arg(32)->Arg(256);
BENCHMARK(RunningFadePlain)->Arg(32)->Arg(256);
// Three lengths show whether the time stays flat, as it should when the input is only linked.
BENCHMARK(MutePassThrough)->Arg(32)->Arg(256)->Arg(1024);
BENCHMARK(SwitcherPassThrough)->Arg(32)->Arg(256)->Arg(1024);
BENCHMARK(SixteenVoiceDispatch);
BENCHMARK(SixteenDirectCalls);

} // namespace
