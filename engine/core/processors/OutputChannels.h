#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/PortKind.h"

#include <algorithm>
#include <cstdint>

namespace engine {

// The channels of a processor's first outport as its creation record declares them: 0 when it has
// none or that outport carries no audio.
inline std::int32_t firstOutputChannels(const ProcessorCreationRecord& record) noexcept
{
    return record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 0;
}

// The same, at least one: the width of a processor that always writes a signal.
inline std::int32_t signalOutputChannels(const ProcessorCreationRecord& record) noexcept
{
    return std::max<std::int32_t>(firstOutputChannels(record), 1);
}

// Writes one value to every channel of an output frame (signal layout).
inline void writeToEveryChannel(AudioBuffer& out, std::int32_t frame, float value) noexcept
{
    float* y = out.data() + frame * out.channels;
    for (std::int32_t c = 0; c < out.channels; ++c)
        y[c] = value;
}

// Makes the buffer the constant `value` on every channel.
inline void fillConstant(AudioBuffer& out, float value) noexcept
{
    for (std::int32_t c = 0; c < out.channels; ++c)
        out.data()[c] = value;
    out.makeConstant();
}

} // namespace engine
