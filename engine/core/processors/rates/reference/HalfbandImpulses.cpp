// Prints the impulse responses of the half-band filters at their full rate, one line each:
// "<name> h0 h1 ...", for halfband_response.py to compare against the transfer functions it builds
// from the coefficient tables.
//   polyphase-down  the downsampler's filter before decimation: frame 2n from an impulse at input
//                   frame 0, frame 2n + 1 from an impulse at input frame 1
//   polyphase-up    the upsampler's output for an impulse at input frame 0
//   lowpass         the full-rate lowpass, left channel, for an impulse at frame 0
#include "engine/core/processors/rates/HalfbandLowpass.h"
#include "engine/core/processors/rates/ResamplingProcessors.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace engine;

constexpr std::int32_t length = 8192; // at the full rate

ProcessorCreationRecord recordOf(PortKind kind)
{
    ProcessorCreationRecord record;
    makeCreationRecord(record, nullptr, {kind}, {kind}, 1, {44100, length / 2});
    return record;
}

// Runs a resampler once over a signal that is `at`'s impulse, in the given input frame count.
template <typename P>
std::vector<float> response(std::int32_t inputFrames, std::int32_t at, std::int32_t outputFrames)
{
    AudioOutport input(inputFrames, 1);
    AudioBuffer& in = *input.buffer();
    in.stride = 1;
    for (std::int32_t i = 0; i < inputFrames; ++i)
        in.data()[i] = i == at ? 1.0f : 0.0f;
    P processor(recordOf(PortKind::audioMono));
    processor.connectInport(0, &input);
    BlockContext context;
    context.frames = length;
    processor.getProcessFunction()(context);
    const AudioBuffer& out = *resolvedAudioBuffer(processor.getOutport(0));
    return std::vector<float>(out.data(), out.data() + outputFrames);
}

void print(const char* name, const std::vector<float>& h)
{
    std::printf("%s", name);
    for (float v : h)
        std::printf(" %.9g", double(v));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: engine_halfband_impulses\n"
                  "Prints the half-band filters' impulse responses at their full rate, one line each:\n"
                  "\"<name> h0 h1 ...\" for polyphase-down, polyphase-up and lowpass.");
        return 0;
    }
    const auto even = response<PolyphaseDownsamplingProcessor>(length, 0, length / 2);
    const auto odd = response<PolyphaseDownsamplingProcessor>(length, 1, length / 2);
    std::vector<float> down(length);
    for (std::int32_t n = 0; n < length / 2; ++n) {
        down[2 * n] = even[n];
        down[2 * n + 1] = n + 1 < length / 2 ? odd[n + 1] : 0.0f;
    }
    print("polyphase-down", down);
    print("polyphase-up", response<PolyphaseUpsamplingProcessor>(length / 2, 0, length));

    HalfbandLowpass lowpass(1000); // filtered in pieces: the history carries across them
    std::vector<float> stereo(2 * length, 0.0f);
    stereo[0] = 1;
    lowpass.process(length, stereo.data(), 2);
    std::vector<float> left(length);
    for (std::int32_t i = 0; i < length; ++i)
        left[i] = stereo[2 * i];
    print("lowpass", left);
    return 0;
}
