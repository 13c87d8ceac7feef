#pragma once

#include "engine/core/processors/FixedAudioPortsProcessor.h"

namespace engine {

// Stereo width by mid and side: mid = (L + R) / 2, side = (L − R) / 2 × width; out L = mid + side,
// R = mid − side. Width 1 leaves the signal alone, 0 gives mono, above 1 widens. A one-channel
// input is copied; a constant zero input gives the constant zero. Four channels are two pairs.
//
// Fixed ports: inport 0 the signal, inport 1 the width per frame; outport 0.
class StereoWidthAtomProcessor : public FixedAudioPortsProcessor<2>
{
public:
    StereoWidthAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& = {})
        : FixedAudioPortsProcessor<2>(record)
    {
    }

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

} // namespace engine
