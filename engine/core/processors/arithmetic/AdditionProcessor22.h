#pragma once

#include "engine/core/processors/arithmetic/TwoInputArithmeticProcessor.h"

namespace engine {

// Sums two stereo signals (track nodes sum their lanes with it) with the stereo addition kernel:
// two constants give their constant sum.
//
// Ports: inport 0 and 1 stereo audio; outport 0 stereo audio.
class AdditionProcessor22 : public TwoInputArithmeticProcessor
{
public:
    AdditionProcessor22(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});
};

} // namespace engine
