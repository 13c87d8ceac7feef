// The in-process plug-in slice path: what a 32-frame slice costs beyond the plug-in's own work.
//
// Peer (BM_PluginProcessAlone): the gain test plug-in's processReplacing alone, called directly on
// the context's channels. Ours (BM_InProcessSlice): the same plug-in hosted in process, its
// context's process call with the slice's note input converted to MIDI first (MPE mode: 8 notes end
// and 8 start, 64 pitch and pressure changes on the sounding notes). The difference is the path's
// overhead: conversion, the instance's block work, the context's call.
//
// BM_ContentsNodeSlice: the whole device-contents node's slice around the same plug-in (16 parameter
// nodes run, 8 notes a slice, stereo audio in and out, the transport record); against
// BM_PluginProcessAlone it gives the node's overhead per slice.
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceContentsLine.h"
#include "engine/mirror/plugins/NoteToMidiConverter.h"
#include "engine/mirror/plugins/PluginDeviceContentsNode.h"
#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2PluginInstance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;

constexpr std::int32_t frames = 32;

struct InProcessPlugin
{
    InProcessPlugin()
    {
        instance = host->createVst2Instance(1, TENVOL_TESTPLUGIN_GAIN, 0);
        context = SmartPtr<pluginhost::LocalPluginAudioContext>::fromNew(
            new pluginhost::LocalPluginAudioContext(*instance));
        instance->setAudioContext(context);
        instance->resume();
        for (std::int32_t c = 0; c < context->inputCount(); ++c)
            for (std::int32_t f = 0; f < frames; ++f)
                context->inputs()[c * context->channelStride() + f] = float(f) / frames;
        context->startProcessing();
    }
    ~InProcessPlugin()
    {
        context->stopProcessing();
        instance->close();
        instance->releaseAudioContext();
    }

    SmartPtr<pluginhost::PluginHost> host =
        SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(48000, frames));
    SmartPtr<pluginhost::PluginInstance> instance;
    SmartPtr<pluginhost::LocalPluginAudioContext> context;
};

void BM_PluginProcessAlone(benchmark::State& state)
{
    InProcessPlugin plugin;
    pluginhost::vst2::AEffect* effect =
        static_cast<pluginhost::Vst2PluginInstance&>(*plugin.instance).effect();
    float* const* inputs = plugin.instance->inputChannels();
    float* const* outputs = plugin.instance->outputChannels();
    for (auto _ : state) {
        effect->processReplacing(effect, const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PluginProcessAlone);

// Two alternating slices of note events: 8 keys end and 8 others start, with 64 expression changes
// on the keys that sound.
std::vector<engine::NoteEvent> sliceEvents(std::int32_t phase)
{
    std::vector<engine::NoteEvent> events;
    const std::int32_t ending = phase ? 40 : 60;
    const std::int32_t starting = phase ? 60 : 40;
    for (std::int32_t k = 0; k < 8; ++k)
        events.push_back({0, 1, ending + k, 0.5f, 0, 0, 0, 0});
    for (std::int32_t k = 0; k < 8; ++k)
        events.push_back({0, 0, starting + k, 0.8f, 0, 0, 0, 0});
    for (std::int32_t c = 0; c < 64; ++c) {
        const float value = float((c * 7 + phase) % 13) / 13.0f;
        events.push_back({(1 + c % 31) * 256, c % 2 ? 6 : 2, starting + c % 8, value, value, 0, 0, 0});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const engine::NoteEvent& a, const engine::NoteEvent& b) { return a.time < b.time; });
    return events;
}

void BM_InProcessSlice(benchmark::State& state)
{
    InProcessPlugin plugin;
    // The two slices' note buffers are filled once; the converter reads one, then the other.
    engine::EventOutport notes[2] = {{engine::PortKind::note, 128}, {engine::PortKind::note, 128}};
    for (std::int32_t phase = 0; phase < 2; ++phase)
        for (const engine::NoteEvent& e : sliceEvents(phase))
            notes[phase].writable<engine::NoteEvent>().push(e);
    auto converter = std::make_unique<kvl::mirror::NoteToMidiConverter>();
    converter->setAudioContext(plugin.context.get());
    converter->updateMpeMode(false, true);
    engine::BlockContext block;
    block.frames = frames;
    block.sampleRate = 48000;
    std::int32_t phase = 0;
    for (auto _ : state) {
        converter->setNoteSource(&notes[phase]);
        phase ^= 1;
        plugin.context->clearCounts();
        converter->convert(block);
        benchmark::DoNotOptimize(plugin.context->process(frames, true, true));
    }
    benchmark::DoNotOptimize(plugin.context->outputs()[0]);
}
BENCHMARK(BM_InProcessSlice);

// A parameter node with work each slice that does nothing itself: the node's cost of running it.
class IdleParameter final : public kvl::mirror::ComponentNode, public kvl::mirror::PluginParameterNode
{
public:
    IdleParameter() : ComponentNode(nullptr) {}
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&IdleParameter::process>(this);
    }
    void process(const engine::BlockContext&) { benchmark::ClobberMemory(); }
    void joinContents(kvl::mirror::PluginDeviceContentsNode*, std::int32_t) noexcept override {}
    bool isObserved() const noexcept override { return false; }
};

void BM_ContentsNodeSlice(benchmark::State& state)
{
    InProcessPlugin plugin;
    kvl::mirror::PluginDeviceContentsNode::Settings settings;
    settings.autoSuspend = kvl::mirror::PluginDeviceContentsNode::suspendOff;
    kvl::mirror::PluginDeviceContentsNode node(nullptr, engine::ProcessingFormat{48000, 1024}, settings,
                                               nullptr);
    node.syncInstance(nullptr, plugin.context, false);
    engine::AudioOutport audio(1024, 2);
    engine::AudioBuffer& in = *audio.buffer();
    in.stride = 2;
    for (std::int32_t f = 0; f < 2 * frames; ++f)
        in.data()[f] = float(f) / (2 * frames);
    node.connectInport(0, &audio);
    for (std::int32_t p = 0; p < 16; ++p)
        node.childInserted(kvl::core::line::plugin_device_contents::relation::parameters, new IdleParameter,
                           p);
    // Two slices' notes: 8 keys start, then the same 8 end.
    engine::EventOutport notes[2] = {{engine::PortKind::note, 64}, {engine::PortKind::note, 64}};
    for (std::int32_t k = 0; k < 8; ++k) {
        notes[0].writable<engine::NoteEvent>().push({k * 4 * 256, 0, 60 + k, 0.8f, 0, 0, 0, 0});
        notes[1].writable<engine::NoteEvent>().push({k * 4 * 256, 1, 60 + k, 0.5f, 0, 0, 0, 0});
    }
    node.setInputActive(0, true);
    node.setInputActive(1, true);
    engine::BlockContext block;
    block.frames = frames;
    block.sampleRate = 48000;
    std::int32_t phase = 0;
    for (auto _ : state) {
        node.connectInport(1, &notes[phase]);
        phase ^= 1;
        node.process(block);
        block.samplePosition += frames;
    }
    benchmark::DoNotOptimize(engine::resolvedAudioBuffer(node.getOutport(0))->data()[0]);
}
BENCHMARK(BM_ContentsNodeSlice);

} // namespace

BENCHMARK_MAIN();
