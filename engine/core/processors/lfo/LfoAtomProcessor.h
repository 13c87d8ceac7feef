#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/lfo/SmoothRandom.h"

#include <cstdint>

namespace engine {

// The LFO atom's settings as its processors start with them; later changes come as commands.
struct LfoSettings
{
    bool bipolar = true;
    std::int32_t transportTimeAlignmentDelay = 0; // frames
};

// A shaped low-frequency oscillator: every 64 frames it advances its phase, evaluates its shape
// (lfo::Shape) and ramps linearly towards the value over the next 64 frames. A retrigger resets
// the phase, draws a new random value and jumps to the shape's value at once. Synced, the rate is
// in cycles per beat: while the transport plays (seen `delay` frames later, to line up with what
// is heard) the phase locks to the beat position, otherwise (or free-running) it runs at the
// tempo. The random shapes step at every wrap of the phase.
//
// Fixed ports: inport 0 rate (cycles per second or per beat), 1 shape (integer parameter), 2
// retrigger events (any kind, optional), 3 sync (bool parameter, optional), 4 phase offset in
// cycles (optional), 5 free-running while synced (bool parameter, optional); outport 0 one value
// per frame, written to every channel. Commands: 0 bipolar (bool), 1 the alignment delay (int32).
class LfoAtomProcessor : public Processor
{
public:
    enum Command : std::int32_t {
        setBipolar = 0,
        setTransportTimeAlignmentDelay = 1,
    };
    static constexpr std::int32_t framesPerEvaluation = 64;

    LfoAtomProcessor(const ProcessorCreationRecord& record,
                     const ProcessorCreationParameters& parameters = {}, const LfoSettings& settings = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 6; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t port) override { return port > 1; }
    void applyAttribute(std::int32_t command, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override;

    double phase() const noexcept { return phase_; }
    bool bipolar() const noexcept { return bipolar_; }
    std::int32_t delay() const noexcept { return delay_; }

private:
    AudioInport rate_;
    DiscreteParameterInport shape_;
    EventInport retrigger_;
    DiscreteParameterInport sync_;
    AudioInport phaseOffset_;
    DiscreteParameterInport freeRunning_;
    AudioOutport output_;
    bool bipolar_;
    double phase_ = 0;
    float current_ = 0;
    float increment_ = 0;
    std::int32_t delay_;
    std::int32_t framesToEvaluation_ = 0;
    std::int32_t lastShape_ = 0;
    std::uint32_t seed_;
    lfo::SmoothRandom random_;
};

} // namespace engine
