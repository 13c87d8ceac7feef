#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>

namespace engine {

// Multiplies a stereo signal by a mono gain signal (send nodes apply the send level with it). A
// constant zero on either side gives the constant zero without reading the other; an unconnected
// input counts as silence.
//
// Ports: inport 0 stereo audio, inport 1 mono gain; outport 0 stereo audio.
class MultiplicationProcessor21 : public Processor
{
public:
    MultiplicationProcessor21(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters = {});

    Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context) noexcept;

private:
    AudioInport signal_;
    AudioInport gain_;
    AudioOutport output_;
};

} // namespace engine
