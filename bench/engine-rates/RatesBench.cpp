// CPU time per output frame of the polyphase half-band resamplers, one octave down and up, mono
// and stereo, against libsamplerate's SRC_SINC_FASTEST at ratios 1/2 and 2 on the same signal and
// slice length (1024 frames at the lower rate).
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/rates/ResamplingProcessors.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <vector>

namespace {

using namespace engine;

constexpr std::int32_t slowFrames = 1024;

// Any count other than 2 gives mono; the registrations below pass only 1 and 2.
PortKind kindOf(std::int32_t channels)
{
    return channels == 2 ? PortKind::audioStereo : PortKind::audioMono;
}

std::vector<float> signalOf(std::int32_t frames, std::int32_t channels)
{
    std::vector<float> v(std::size_t(frames * channels));
    // The two amplitudes add up to at most 0.75, so the signal stays within full scale. As the
    // index runs over floats, the stereo channels hold neighbouring points of the same curve.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 0.5f * std::sin(0.013f * float(i)) + 0.25f * std::sin(0.31f * float(i));
    return v;
}

// The polyphase resampler P at rate shift 1; `inputFrames` frames in, context of the fast side.
template <typename P>
void polyphase(benchmark::State& state, std::int32_t inputFrames, std::int32_t outputFrames)
{
    const auto channels = static_cast<std::int32_t>(state.range(0));
    AudioOutport input(inputFrames, channels);
    const std::vector<float> samples = signalOf(inputFrames, channels);
    input.buffer()->stride = channels;
    std::copy(samples.begin(), samples.end(), input.buffer()->data());
    ProcessorCreationRecord record;
    makeCreationRecord(record, nullptr, {kindOf(channels)}, {kindOf(channels)}, 1, {44100, slowFrames});
    P processor(record);
    processor.connectInport(0, &input);
    BlockContext context;
    // The same in both directions, because the slice is counted on the fast side: going down, 2048
    // frames are read for 1024 written; going up, 1024 are read for 2048 written.
    context.frames = 2 * slowFrames;
    const ProcessFunction process = processor.getProcessFunction();
    for (auto _ : state) {
        process(context);
        benchmark::ClobberMemory();
    }
    // Items are output frames, not samples, so a stereo frame counts once and the rates compare
    // directly with those of sincFastest.
    state.SetItemsProcessed(state.iterations() * outputFrames);
}

void PolyphaseDown(benchmark::State& state)
{
    polyphase<PolyphaseDownsamplingProcessor>(state, 2 * slowFrames, slowFrames);
}

void PolyphaseUp(benchmark::State& state)
{
    polyphase<PolyphaseUpsamplingProcessor>(state, slowFrames, 2 * slowFrames);
}

void sincFastest(benchmark::State& state, std::int32_t inputFrames, double ratio)
{
    const auto channels = static_cast<std::int32_t>(state.range(0));
    int error = 0;
    // Created once outside the loop, so its filter state carries over from one call to the next,
    // as in a continuous stream.
    SRC_STATE* converter = src_new(SRC_SINC_FASTEST, channels, &error);
    const std::vector<float> in = signalOf(inputFrames, channels);
    // Room for four times the input, twice what the ratio 2 needs, so the output space does not
    // limit a call.
    std::vector<float> out(std::size_t(4 * inputFrames * channels));
    // Zeroing leaves end_of_input at 0, which tells the converter that more input follows and that
    // it should not flush its tail.
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = inputFrames;
    data.output_frames = 4 * inputFrames;
    data.src_ratio = ratio;
    std::int64_t produced = 0;
    for (auto _ : state) {
        src_process(converter, &data);
        // The number of frames produced can differ from call to call, since the filter holds some
        // back, so the actual counts are summed instead of assuming input times ratio.
        produced += data.output_frames_gen;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(produced);
    src_delete(converter);
}

void SincFastestDown(benchmark::State& state)
{
    sincFastest(state, 2 * slowFrames, 0.5);
}

void SincFastestUp(benchmark::State& state)
{
    sincFastest(state, slowFrames, 2.0);
}

// Each polyphase run is followed by its libsamplerate counterpart with the same channel counts, 1
// and 2.
BENCHMARK(PolyphaseDown)->Arg(1)->Arg(2);
BENCHMARK(SincFastestDown)->Arg(1)->Arg(2);
BENCHMARK(PolyphaseUp)->Arg(1)->Arg(2);
BENCHMARK(SincFastestUp)->Arg(1)->Arg(2);

} // namespace
