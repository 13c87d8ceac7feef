/*
 * Runs one kernel per slice over two inputs and writes into the processor's own output buffer. The
 * derived class supplies the kernel and a silence for each inport, and process swaps that silence
 * in when the inport has nothing to read.
 */
#include "engine/core/processors/arithmetic/TwoInputArithmeticProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

namespace engine {

// The silences are kept by reference, so they must outlive the processor.
TwoInputArithmeticProcessor::TwoInputArithmeticProcessor(const ProcessorCreationRecord& record, Kernel kernel,
                                                         const AudioOutport& silenceA,
                                                         const AudioOutport& silenceB)
    : output_(record.format.blockSize << record.rateShift, ForwardedOutput::channelsOf(record)),
      kernel_(kernel), silenceA_(silenceA), silenceB_(silenceB)
{
}

Inport* TwoInputArithmeticProcessor::getInport(std::int32_t port)
{
    if (port == 0)
        return &a_;
    return port == 1 ? &b_ : nullptr;
}

ProcessFunction TwoInputArithmeticProcessor::getProcessFunction()
{
    return ProcessFunction::of<&TwoInputArithmeticProcessor::process>(this);
}

void TwoInputArithmeticProcessor::process(const BlockContext& context) noexcept
{
    kernel_(output_.buffer(), inputOrSilence(a_, silenceA_), inputOrSilence(b_, silenceB_),
            static_cast<std::uint32_t>(context.frames));
}

} // namespace engine
