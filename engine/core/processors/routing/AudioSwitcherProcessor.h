#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

namespace engine {

// Selects one of two audio inputs, frame-accurately, by a discrete boolean selector: inport 0
// while it is false, inport 1 while it is true. A slice in which the selector does not change
// passes the selected input's outport through without touching a sample.
//
// Ports: inports 0 and 1 audio, inport 2 the selector; outport 0 the (virtual) result.
class AudioSwitcherProcessor : public Processor
{
public:
    AudioSwitcherProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &output_.virtualPort : nullptr;
    }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 3; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context);

protected:
    AudioInport inputs_[2];
    DiscreteParameterInport selector_;
    ForwardedOutput output_;
    bool selection_ = false;
};

// The switcher with a 10 ms cross-fade between the inputs. The first selector change it computes
// (after construction or deactivation) jumps instead of fading.
class FadingAudioSwitcherProcessor : public AudioSwitcherProcessor
{
public:
    FadingAudioSwitcherProcessor(const ProcessorCreationRecord& record,
                                 const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void reset() noexcept override
    {
        jump_ = true;
        position_ = increment_ = 0;
    }
    void deactivate() override { jump_ = true; }

    // Whether inport 1 contributes to this slice: a fade runs, the selector changes in the slice,
    // or it is true at the slice's start. Device nodes skip the source behind inport 1 otherwise.
    bool isSecondInputAudible() const noexcept;
    float position() const noexcept { return position_; }
    float increment() const noexcept { return increment_; }

    // Both channels of a frame at once.
    void processStereo(const BlockContext& context);
    // Every channel of each frame, whatever the channel count.
    void processChannels(const BlockContext& context);

private:
    template <std::int32_t Channels> void fade(const BlockContext& context);

    float position_ = 0;
    float increment_ = 0;
    float step_;
    bool jump_ = true;
};

} // namespace engine
