#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// The sine atom's oscillator: a 32-bit phase that wraps, stepped by frequency × 2^32 / rate per
// frame, and the parabolic sine of the phase before each step (refined towards a sine in high
// quality). A constant frequency uses one step for the whole slice; frequencies at or above half the
// rate and negative ones step modulo 2^32.
//
// Ports from the creation record: inport 0 the frequency in Hz (one channel per frame), outport 0
// the sine, written to every channel of the outport. Message 0 (bool) switches high quality and
// chooses the routine again. Built on the model thread; runs on the thread of its component.
class SineOscillatorProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t setHighQuality = 0;

    SineOscillatorProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters = {}, bool highQuality = false);

    void applyAttribute(std::int32_t command, Arguments* arguments) override;
    // None without an audio outport.
    ProcessFunction getProcessFunction() override;
    void reset() noexcept override { phase_ = 0; }

    void process(const BlockContext& context) noexcept;
    void processHighQuality(const BlockContext& context) noexcept;

    std::uint32_t phase() const noexcept { return phase_; }
    bool highQuality() const noexcept { return highQuality_; }

private:
    template <bool Refined> void render(const BlockContext& context) noexcept;

    std::uint32_t phase_ = 0;
    bool highQuality_;
};

} // namespace engine
