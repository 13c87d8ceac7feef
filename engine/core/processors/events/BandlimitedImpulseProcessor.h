#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// Turns events carrying an amplitude into band-limited clicks placed with sub-frame precision:
// each adds amplitude × a 16-tap windowed sinc (the shared 16-tap table's row of the event's
// phase) over the 16 frames from its frame, peaking 7 + phase/256 frames after it. The outport's
// buffer holds a 16-frame tail beyond the slice, which the next slice starts with. An event timed
// outside the slice is placed at its nearest frame, so its click stays inside the buffer.
//
// Ports: inport 0 amplitude events {time, float}; outport 0 audio (every channel alike).
//
// Built on the model thread; processed on the thread running its component.
class BandlimitedImpulseProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t tailFrames = 16;

    BandlimitedImpulseProcessor(const ProcessorCreationRecord& record,
                                const ProcessorCreationParameters& parameters = {});

    std::int32_t outportFrames(std::int32_t, std::int32_t frames) override { return frames + tailFrames; }
    // Frames from an event to just past the peak of its click.
    virtual std::int32_t impulseDelay() const { return 8; }

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);

private:
    std::int32_t tailPosition_ = 0; // float index of the tail in the buffer; 0 for none
    bool supported_;
};

} // namespace engine
