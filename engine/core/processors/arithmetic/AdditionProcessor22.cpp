#include "engine/core/processors/arithmetic/AdditionProcessor22.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

namespace engine {

AdditionProcessor22::AdditionProcessor22(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters&)
    : output_(record.format.blockSize << record.rateShift, ForwardedOutput::channelsOf(record))
{
}

Inport* AdditionProcessor22::getInport(std::int32_t port)
{
    if (port == 0)
        return &a_;
    return port == 1 ? &b_ : nullptr;
}

ProcessFunction AdditionProcessor22::getProcessFunction()
{
    return ProcessFunction::of<&AdditionProcessor22::process>(this);
}

void AdditionProcessor22::process(const BlockContext& context) noexcept
{
    AudiobufferOperations::addStereo(output_.buffer(), inputOrSilence(a_, silentStereoOutport()),
                                     inputOrSilence(b_, silentStereoOutport()),
                                     static_cast<std::uint32_t>(context.frames));
}

} // namespace engine
