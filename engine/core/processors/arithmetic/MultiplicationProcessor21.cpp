#include "engine/core/processors/arithmetic/MultiplicationProcessor21.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

namespace engine {

MultiplicationProcessor21::MultiplicationProcessor21(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters&)
    : output_(record.format.blockSize << record.rateShift, ForwardedOutput::channelsOf(record))
{
}

Inport* MultiplicationProcessor21::getInport(std::int32_t port)
{
    if (port == 0)
        return &signal_;
    return port == 1 ? &gain_ : nullptr;
}

ProcessFunction MultiplicationProcessor21::getProcessFunction()
{
    return ProcessFunction::of<&MultiplicationProcessor21::process>(this);
}

void MultiplicationProcessor21::process(const BlockContext& context) noexcept
{
    AudiobufferOperations::multiplyStereoByMono(
        output_.buffer(), inputOrSilence(signal_, silentStereoOutport()),
        inputOrSilence(gain_, silentMonoOutport()), static_cast<std::uint32_t>(context.frames));
}

} // namespace engine
