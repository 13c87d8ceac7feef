#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>
#include <vector>

namespace engine {

// A capacitor-style ADSR envelope. While the gate is on the value charges toward 1.5 and turns to
// decay once it has passed 1.0, then falls toward the sustain level; with the gate off it
// discharges toward 0. Times are normalised parameters mapped exponentially onto rates (x = 0 a
// time constant of about 2.5 ms, 0.5 about 135 ms, 1 about 7.4 s).
//
// The envelope moves one step per 4 frames and is interpolated linearly between steps. Steps keep
// to a grid of 4 frames across slices: a step that reaches past the end of a slice leaves its last
// samples for the start of the next one, so any slicing gives the same signal. Every rate is
// limited to 1 per step, so no parameter value makes a step overshoot its target.
//
// Ports: inport 0 the gate (boolean events), 1 attack time, 2 decay time, 3 sustain level (its
// square is the level), 4 release time (mono audio); outport 0 the envelope (mono audio), 1 the
// activity (boolean events: true while the envelope sounds or the gate is on). A new processor has
// already pushed {0, false} to outport 1.
//
// Built on the model thread; processed on the thread running its component.
class AnalogAdsrProcessor : public DynamicPortsProcessor
{
public:
    AnalogAdsrProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    // Back to silence with the gate closed; the activity flag stays, so a processor that was
    // active reports false at the first step of its next slice.
    void deactivate() override;
    void reset() noexcept override { deactivate(); }

    void process(const BlockContext& context);

private:
    // Fills the rates and the sustain level of `steps` steps from the parameters at `first` and
    // every 4th frame after it.
    void computeStepCoefficients(std::int32_t first, std::int32_t steps);
    // The gate of each step from the gate events; leaves gate_ at its value after all of them.
    void computeStepGates(std::int32_t first, std::int32_t steps);
    void pushActivity(std::int32_t time, bool value);

    float rate_;
    float logStepRate_; // -ln(rate / 4)
    bool supported_;
    bool activityIsParameter_ = false;

    float gate_ = 0;
    float y_ = 0;
    float yPrevious_ = 0;
    bool decayPhase_ = false;
    float lastOutput_ = 0;
    bool active_ = false;
    float carried_[4] = {};
    std::int32_t carriedCount_ = 0;

    // One value per step of a slice.
    AudioBuffer::Ptr attack_;
    AudioBuffer::Ptr decay_;
    AudioBuffer::Ptr sustain_;
    AudioBuffer::Ptr release_;
    std::vector<float> stepGates_;
};

} // namespace engine
