#pragma once
// What the filter benchmarks feed their processors: slices at 48 kHz of up to 1,024 frames, a noise
// signal of any channel count and a constant.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"

#include <cstdint>

namespace filter_bench {

inline constexpr std::int32_t maxFrames = 1024;
inline constexpr double rate = 48000;

inline engine::BlockContext contextOf(std::int32_t frames)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    context.rateReciprocal = 1 / rate;
    return context;
}

// The creation record of a processor of these port kinds at the benchmarks' rate and largest slice.
inline engine::ProcessorCreationRecord recordOf(engine::PortKindList inputs, engine::PortKindList outputs)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, inputs, outputs, 0, {std::int32_t(rate), maxFrames});
    return record;
}

// An outport holding a noise signal of `channels` channels.
struct Signal : engine::AudioOutport
{
    explicit Signal(std::int32_t channels) : engine::AudioOutport(maxFrames, channels)
    {
        engine::AudioBuffer& b = *buffer();
        b.stride = channels;
        std::uint32_t x = 1;
        for (std::int32_t i = 0; i < maxFrames * channels; ++i) {
            x = x * 1664525u + 1013904223u;
            b.data()[i] = float(x >> 8) / float(1 << 24) - 0.5f;
        }
    }
};

struct Constant : engine::AudioOutport
{
    explicit Constant(float value) : engine::AudioOutport(maxFrames, 1)
    {
        buffer()->data()[0] = value;
        buffer()->makeConstant();
    }
};

} // namespace filter_bench
