#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/SilentOutports.h"

#include <cstdint>

namespace engine {

// The output of a processor that passes audio through when it can: a virtual outport (the one
// readers connect to) linked either to an input's source outport, to the processor's own outport,
// or to a shared silent outport. The own buffer holds block size << rate shift frames of the
// channel count of the record's output kind 0 (stereo when the record names no audio output).
struct ForwardedOutput
{
    explicit ForwardedOutput(const ProcessorCreationRecord& record)
        : own(record.format.blockSize << record.rateShift, channelsOf(record))
    {
        virtualPort.setLink(&own);
    }

    static std::int32_t channelsOf(const ProcessorCreationRecord& record) noexcept
    {
        const std::int32_t channels = record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 0;
        return channels > 0 ? channels : 2;
    }

    std::int32_t channels() const noexcept { return own.buffer()->channels; }
    AudioBuffer& buffer() noexcept { return *own.buffer(); }
    // The silent outport of the own channel count (mono for one channel, stereo otherwise).
    const AudioOutport& silent() const noexcept
    {
        return channels() == 1 ? silentMonoOutport() : silentStereoOutport();
    }

    // Passes the inport's source through; silence while it has none.
    void passThrough(const Inport& inport) noexcept
    {
        virtualPort.setLink(inport.source() ? inport.source() : static_cast<const Outport*>(&silent()));
    }
    void passSilence() noexcept { virtualPort.setLink(&silent()); }
    void useOwn() noexcept { virtualPort.setLink(&own); }

    // The buffer an audio inport reads: its source's, or silence of this output's channel count.
    const AudioBuffer* input(const Inport& inport) const noexcept;

    VirtualAudioOutport virtualPort;
    AudioOutport own;
};

// The buffer an audio inport reads: its source's, or the given silence while it has none.
inline const AudioBuffer* inputOrSilence(const Inport& inport, const AudioOutport& silence) noexcept
{
    const AudioBuffer* buffer = resolvedAudioBuffer(inport.source());
    return buffer ? buffer : silence.buffer();
}

inline const AudioBuffer* ForwardedOutput::input(const Inport& inport) const noexcept
{
    return inputOrSilence(inport, silent());
}

} // namespace engine
