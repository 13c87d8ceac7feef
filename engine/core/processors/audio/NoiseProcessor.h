#pragma once

#include "engine/core/processors/FixedAudioPortsProcessor.h"

#include <cstdint>

namespace engine {

// White noise, uniform between -1 and 1 on every channel of every frame, from a 32-bit generator
// state the processor seeds for itself when it is made. Outport 0 only.
class NoiseProcessor : public FixedAudioPortsProcessor<0>
{
public:
    NoiseProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    // The sequence starts again from the seed the processor was built with.
    void reset() noexcept override { state_ = seed_; }
    void process(const BlockContext& context) noexcept;

private:
    std::uint32_t seed_;
    std::uint32_t state_;
};

} // namespace engine
