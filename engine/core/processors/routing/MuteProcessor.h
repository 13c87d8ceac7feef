#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

namespace engine {

// Mutes its input with a 20 ms fade, by a discrete boolean (true = muted, or the reverse with
// invert set). While the mute state holds and no fade runs, the output is the input's outport or
// a shared silent outport, passed through without touching a sample.
//
// Ports: inport 0 audio, inport 1 the mute state; outport 0 the (virtual) result. The gain starts
// at 0: the first computed slice after construction fades in when unmuted.
class MuteProcessor : public Processor
{
public:
    static constexpr std::int32_t invertMessage = 0;

    MuteProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &output_.virtualPort : nullptr;
    }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 1; }
    // Message 0 with a bool: invert.
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;

    void setInvert(bool invert) noexcept { invert_ = invert; }
    // The first computed slice takes the mute state at once instead of fading in: for an owner
    // that first computes it when sound starts from silence (a send switched on with its
    // channel's sound), where the fade would only cut the start of that sound.
    void takeFirstStateAtOnce() noexcept { firstStateAtOnce_ = firstStateAsked_ = true; }
    // The gain back to where it was built, the first state taken at once again when asked for.
    void reset() noexcept override
    {
        gain_ = increment_ = 0;
        firstStateAtOnce_ = firstStateAsked_;
    }
    float gain() const noexcept { return gain_; }

    // Both channels of a frame at once.
    void processStereo(const BlockContext& context);
    void processMono(const BlockContext& context);
    // Every channel of each frame, for the other channel counts.
    void processChannels(const BlockContext& context);

protected:
    template <std::int32_t Channels> void mute(const BlockContext& context);

    AudioInport input_;
    DiscreteParameterInport muteState_;
    ForwardedOutput output_;
    float gain_ = 0;
    float increment_ = 0;
    float step_;
    bool invert_ = false;
    bool firstStateAtOnce_ = false;
    bool firstStateAsked_ = false;
};

} // namespace engine
