// The host's own cost of one VST 2 block: PluginInstance::process with 16 parameter changes and 16
// MIDI events in the context, 32 frames, against the same plug-in calls made directly on the same
// buffers (and processReplacing alone, for scale). The difference is what the instance adds:
// reading the context's records, converting the events, the display marks.
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2Plugin.h"
#include "pluginhost/lib/Vst2PluginInstance.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace pluginhost;
using base::core::SmartPtr;
using pluginhost::testing::RecordingHandler;

constexpr std::int32_t frames = 32;
// This and eventCount are copied as four raw bytes into the context's count words, so both must
// stay 32-bit integers.
constexpr std::int32_t changes = 16;
constexpr std::int32_t eventCount = 16;

// A running plug-in with its host, handler and audio context, shared by the three benchmarks so
// that all work on buffers set up the same way. The context and effect pointers are borrowed and
// usable only while the instance is open.
struct Hosted
{
    explicit Hosted(const char* path)
        : host(SmartPtr<PluginHost>::fromNew(new PluginHost(48000, frames))),
          handler(SmartPtr<RecordingHandler>::fromNew(new RecordingHandler(host)))
    {
        instance = host->createVst2Instance(1, path, 0);
        // The context must be created before audioContext is read below, and here it also precedes
        // resume and startProcessing.
        handler->createAudioContext(*instance);
        instance->resume();
        instance->startProcessing();
        context = instance->audioContext().get();
        // Unchecked, but the instance comes from createVst2Instance just above.
        effect = static_cast<Vst2PluginInstance&>(*instance).effect();
        // A small sawtooth from 0 to 0.016 that repeats every 17 samples, so the plug-in does not
        // work on silence. The index runs on across the channels: sample 32 gets 0.015. It is
        // written once; fill leaves the inputs alone.
        for (std::int32_t i = 0; i < frames * context->inputCount(); ++i)
            context->inputs()[i] = 0.001f * static_cast<float>(i % 17);
    }
    // Runs before the members are released, so the host and the handler still exist while the
    // instance closes.
    ~Hosted() { instance->close(); }

    // The engine's side of a block: the count words reset, changes and events written.
    void fill()
    {
        const std::int32_t parameters = instance->getParameterCount();
        for (std::int32_t i = 0; i < changes; ++i) {
            // A change record is 8 bytes apart from the next: the float value at offset 0, the
            // 16-bit parameter index at 4. The index wraps for plug-ins with fewer than 16
            // parameters: with three it goes 0, 1, 2, 0 and so on.
            std::uint8_t* record = context->parameterChangeRecords() + 8 * i;
            const float value = 0.5f + 0.01f * static_cast<float>(i);
            const auto index = static_cast<std::int16_t>(parameters > 0 ? i % parameters : 0);
            std::memcpy(record, &value, 4);
            std::memcpy(record + 4, &index, 2);
        }
        std::memcpy(context->parameterChangeCount(), &changes, 4);
        for (std::int32_t i = 0; i < eventCount; ++i) {
            // Event records are 73 bytes apart, so most begin at odd or unaligned addresses and
            // the 16-bit fields are written with memcpy. The kind is at offset 4, the frame time
            // at 6 and the MIDI bytes at 9 to 11.
            std::uint8_t* record = context->eventInRecords() + 73 * i;
            const std::uint16_t kind = 0;
            const auto time = static_cast<std::uint16_t>(i);
            std::memcpy(record + 4, &kind, 2);
            std::memcpy(record + 6, &time, 2);
            // Even events are note-ons and odd ones the matching note-offs one frame later: events
            // 0 and 1 use key 60, events 14 and 15 key 67. No note is left sounding at the end of
            // the block.
            record[9] = static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x90);
            record[10] = static_cast<std::uint8_t>(60 + i / 2);
            record[11] = 100;
        }
        std::memcpy(context->eventInCount(), &eventCount, 4);
        // Each block starts with an empty output list, whatever the previous block left there.
        std::memset(context->eventOutCount(), 0, 4);
    }

    SmartPtr<PluginHost> host;
    SmartPtr<RecordingHandler> handler;
    SmartPtr<PluginInstance> instance;
    PluginAudioContext* context = nullptr;
    vst2::AEffect* effect = nullptr;
};

void hostedProcess(benchmark::State& state, const char* path)
{
    if (!*path) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    Hosted hosted(path);
    for (auto _ : state) {
        // Refilled inside the timed loop, so its cost is part of this figure as it is of the other
        // two.
        hosted.fill();
        benchmark::DoNotOptimize(hosted.instance->process(frames, true, true));
    }
}

// The same plug-in calls made straight: the 16 setParameter calls, effProcessEvents with a list
// built once (for plug-ins that take MIDI), processReplacing.
void directCalls(benchmark::State& state, const char* path)
{
    if (!*path) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    Hosted hosted(path);
    vst2::AEffect* effect = hosted.effect;
    float** inputs = const_cast<float**>(hosted.instance->inputChannels());
    float** outputs = const_cast<float**>(hosted.instance->outputChannels());
    const bool takesMidi = hosted.instance->hasNoteInput();
    vst2::VstMidiEvent midi[eventCount] = {};
    // Has the layout of VST 2's event list, a count and a reserved word followed by event
    // pointers, but with room for 16 of them. It points into midi, so both arrays must outlive the
    // loop.
    struct
    {
        vst2::VstInt32 numEvents;
        vst2::VstIntPtr reserved;
        vst2::VstEvent* events[eventCount];
    } list{eventCount, 0, {}};
    for (std::int32_t i = 0; i < eventCount; ++i) {
        midi[i].type = vst2::kVstMidiType;
        midi[i].byteSize = sizeof(vst2::VstMidiEvent);
        midi[i].deltaFrames = i;
        // The same notes at the same frames as fill writes, so both paths give the plug-in equal
        // work.
        midi[i].midiData[0] = static_cast<char>(i % 2 ? 0x80 : 0x90);
        midi[i].midiData[1] = static_cast<char>(60 + i / 2);
        midi[i].midiData[2] = 100;
        list.events[i] = reinterpret_cast<vst2::VstEvent*>(&midi[i]);
    }
    const std::int32_t parameters = hosted.instance->getParameterCount();
    for (auto _ : state) {
        hosted.fill(); // the same engine-side work, so that the difference is the instance's alone
        for (std::int32_t i = 0; i < changes; ++i)
            effect->setParameter(effect, parameters > 0 ? i % parameters : 0,
                                 0.5f + 0.01f * static_cast<float>(i));
        // Events go in before processReplacing because they belong to the block that call renders.
        if (takesMidi)
            effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, &list, 0.0f);
        effect->processReplacing(effect, inputs, outputs, frames);
        benchmark::ClobberMemory();
    }
}

// processReplacing alone on the same buffers, for scale.
void processReplacingOnly(benchmark::State& state, const char* path)
{
    if (!*path) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    // The full setup is needed even for the bare call, since the effect has to be open and resumed
    // before it can process.
    Hosted hosted(path);
    float** inputs = const_cast<float**>(hosted.instance->inputChannels());
    float** outputs = const_cast<float**>(hosted.instance->outputChannels());
    for (auto _ : state) {
        hosted.fill();
        hosted.effect->processReplacing(hosted.effect, inputs, outputs, frames);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(hostedProcess, gain, TENVOL_TESTPLUGIN_GAIN);
BENCHMARK_CAPTURE(directCalls, gain, TENVOL_TESTPLUGIN_GAIN);
BENCHMARK_CAPTURE(processReplacingOnly, gain, TENVOL_TESTPLUGIN_GAIN);
// The capture name is appended to the function's, so this runs as
// hostedProcess/lsp_limiter_stereo, and the path arrives as the argument after the state.
BENCHMARK_CAPTURE(hostedProcess, lsp_limiter_stereo, TENVOL_LSP_LIMITER);
BENCHMARK_CAPTURE(directCalls, lsp_limiter_stereo, TENVOL_LSP_LIMITER);
BENCHMARK_CAPTURE(processReplacingOnly, lsp_limiter_stereo, TENVOL_LSP_LIMITER);

} // namespace
