/*
 * Binds the shared two-input processor to the stereo-by-mono multiplication kernel, with stereo
 * silence for a missing signal and mono silence for a missing gain, so either gap silences the
 * output.
 */
#include "engine/core/processors/arithmetic/MultiplicationProcessor21.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/port/SilentOutports.h"

namespace engine {

MultiplicationProcessor21::MultiplicationProcessor21(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters&)
    : TwoInputArithmeticProcessor(record, &AudiobufferOperations::multiplyStereoByMono, silentStereoOutport(),
                                  silentMonoOutport())
{
}

} // namespace engine
