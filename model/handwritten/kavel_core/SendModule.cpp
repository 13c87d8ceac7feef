#include "kavel_core/SendModule.h"

namespace kvl::core {

void SendModule::applyPreFaderResult(bool value)
{
    storeAndPostAlways(preFaderMessage, preFaderResult_, value);
}

void SendModule::applyOutputAlignmentCompensationDelay(std::int32_t value)
{
    storeAndPostAlways(alignmentDelayMessage, outputAlignmentCompensationDelay_, value);
}

} // namespace kvl::core
