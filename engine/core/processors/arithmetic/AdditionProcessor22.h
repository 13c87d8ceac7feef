#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>

namespace engine {

// Sums two stereo signals (track nodes sum their lanes with it). Two constants give their
// constant sum; an unconnected input counts as silence.
//
// Ports: inport 0 and 1 stereo audio; outport 0 stereo audio.
class AdditionProcessor22 : public Processor
{
public:
    AdditionProcessor22(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context) noexcept;

private:
    AudioInport a_;
    AudioInport b_;
    AudioOutport output_;
};

} // namespace engine
