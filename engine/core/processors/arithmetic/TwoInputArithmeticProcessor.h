#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>

namespace engine {

// A processor that is one buffer kernel per slice over two audio inputs: out = kernel(in 0,
// in 1). An unconnected input counts as the silence given for it. The output holds block size <<
// rate shift frames of the record's output channel count (stereo when it names none).
//
// Ports: inport 0 and 1 audio; outport 0 audio.
class TwoInputArithmeticProcessor : public Processor
{
public:
    using Kernel = void (*)(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b,
                            std::uint32_t frames);

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context) noexcept;

protected:
    TwoInputArithmeticProcessor(const ProcessorCreationRecord& record, Kernel kernel,
                                const AudioOutport& silenceA, const AudioOutport& silenceB);

private:
    AudioInport a_;
    AudioInport b_;
    AudioOutport output_;
    Kernel kernel_;
    const AudioOutport& silenceA_;
    const AudioOutport& silenceB_;
};

} // namespace engine
