/*
 * Binds the shared two-input processor to the stereo addition kernel, with stereo silence for both
 * inports, so an unconnected side leaves the other signal unchanged.
 */
#include "engine/core/processors/arithmetic/AdditionProcessor22.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/port/SilentOutports.h"

namespace engine {

AdditionProcessor22::AdditionProcessor22(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters&)
    : TwoInputArithmeticProcessor(record, &AudiobufferOperations::addStereo, silentStereoOutport(),
                                  silentStereoOutport())
{
}

} // namespace engine
