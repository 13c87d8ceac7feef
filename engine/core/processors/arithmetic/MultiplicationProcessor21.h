#pragma once

#include "engine/core/processors/arithmetic/TwoInputArithmeticProcessor.h"

namespace engine {

// Multiplies a stereo signal by a mono gain signal (send nodes apply the send level with it) with
// the stereo-by-mono kernel: a constant zero on either side gives the constant zero without
// reading the other.
//
// Ports: inport 0 stereo audio, inport 1 mono gain; outport 0 stereo audio.
class MultiplicationProcessor21 : public TwoInputArithmeticProcessor
{
public:
    MultiplicationProcessor21(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters = {});
};

} // namespace engine
