// CPU time per slice of the note voice expander with 16 voices gliding and every expression
// moving, and per frame of a value ramp's rendering against a plain linear ramp.
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/expression/ValueRamp.h"
#include "engine/core/processors/voices/NoteVoiceExpanderProcessor.h"

#include <benchmark/benchmark.h>

namespace peers {
// Defined in PlainRamp.cpp, a separate translation unit, so without link-time optimization the
// loop is not inlined into the timed code. The parameter types must match there or the link fails.
float linearRamp(float* o, float from, float to, float position, float step, std::int32_t frames);
}

namespace {

using engine::PortKind;

constexpr std::int32_t voices = 16;
// The creation record, the glide time buffer and the block context of NoteVoices all take this
// size, so they stay in agreement.
constexpr std::int32_t sliceFrames = 32;

class Expander : public engine::NoteVoiceExpanderProcessor
{
public:
    using NoteVoiceExpanderProcessor::NoteVoiceExpanderProcessor;

protected:
    void voiceStopped(const engine::NoteEvent&, std::int32_t) override {}
    bool isVoiceSounding(std::int32_t) override { return true; }
};

engine::BlockContext stoppedContext(std::int32_t frames)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 48000;
    context.tempo = 120;
    // At 120 beats a minute there are 2 beats a second, so 48000 / 2 = 24000 frames make one beat.
    // Change this together with the tempo or the sample rate.
    context.beatsPerSample = 1.0 / 24000;
    return context;
}

// 16 notes started in the first slice, each gliding from the key before it (a glide of 1000 s never
// ends) with all five expressions moving; the timed slices have no events.
void NoteVoices(benchmark::State& state)
{
    engine::ProcessorCreationRecord record;
    // The position in the first list is the inport index used below: 0 takes the notes and 3, the
    // audioMono entry, takes the glide time. The other inports stay unconnected.
    engine::makeCreationRecord(record, nullptr,
                               {PortKind::note, PortKind::boolParameter, PortKind::boolParameter,
                                PortKind::audioMono, PortKind::boolParameter},
                               {PortKind::noteTrigger, PortKind::audioMono, PortKind::audioMono,
                                PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                                PortKind::audioMono, PortKind::audioMono},
                               0, {48000, sliceFrames});
    Expander expander(record, {voices, 0});
    engine::EventOutport notes(PortKind::note, 256);
    engine::AudioOutport glideTime(sliceFrames, 1);
    glideTime.buffer()->data()[0] = 1000;
    glideTime.buffer()->makeConstant();
    expander.connectInport(0, &notes);
    expander.connectInport(3, &glideTime);
    auto& events = notes.writable<engine::NoteEvent>();
    for (std::int32_t v = 0; v < voices; ++v) {
        // Keys run from 40 to 85 in steps of 3, so no two voices share a key and the expression
        // events below, which carry the key, match one note each.
        const std::int32_t key = 40 + 3 * v;
        events.push({0, 0, key, 0.8f, 0, 0, 0, 0});
        for (std::int32_t kind = 2; kind <= 6; ++kind)
            events.push({0, kind, key, 0, 1, 0, 0.001f, 0});
    }
    const engine::BlockContext context = stoppedContext(sliceFrames);
    const engine::ProcessFunction process = expander.getProcessFunction();
    // Takes in the 16 * (1 + 5) = 96 events outside the timing. The clear must come after it, and
    // before the loop, or the timed slices would find the same events again.
    process(context);
    events.clear();
    for (auto _ : state) {
        process(context);
        benchmark::ClobberMemory();
    }
}

// A straight ramp moving every frame, rendered a slice at a time.
void RampRender(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    auto buffer = engine::AudioBuffer::allocate(frames, 1);
    const engine::BlockContext context = stoppedContext(frames);
    engine::ValueRamp ramp;
    ramp.schedule(0, 0, 1, 0, 1e-6f, 0);
    for (auto _ : state) {
        ramp.renderBlock(context, *buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void RampRenderPlain(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    auto buffer = engine::AudioBuffer::allocate(frames, 1);
    float position = 0;
    for (auto _ : state) {
        // Carrying the position over continues the ramp from slice to slice instead of restarting
        // it. Dividing by 24000 matches the frames per beat in stoppedContext.
        position = peers::linearRamp(buffer->data(), 0, 1, position, 1e-6f / 24000, frames);
        benchmark::ClobberMemory();
    }
    // Counting frames as items makes the rates at 32 and 256 frames comparable, with each other
    // and with RampRender.
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(NoteVoices);
BENCHMARK(RampRender)->Arg(32)->Arg(256);
BENCHMARK(RampRenderPlain)->Arg(32)->Arg(256);

} // namespace
