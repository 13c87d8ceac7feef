#include "kavel_core/SendModule.h"
#include "kavel_core/DelayBounds.h"

#include "engine/core/processors/delay/FixedDelayProcessor.h"

namespace kvl::core {

void SendModule::applyOutputAlignmentCompensationDelay(std::int32_t value)
{
    checkDelayFrames(*this, "output_alignment_compensation_delay", value);
    // The stereo delay line is made here, on the model thread; the node takes it over.
    olvest::core::storeIfChanged(outputAlignmentCompensationDelay_, value);
    if (engineNodeIfCreated())
        postAttributeChange(alignmentDelayMessage, engine::FixedDelayProcessor::delayArguments(
                                                       outputAlignmentCompensationDelay_, 2));
}

} // namespace kvl::core
