/*
 * Fallback port calls that end in a fatal error; getVoiceOutport forwards to getOutport by
 * default, so it ends here too unless overridden.
 */
#include "engine/mirror/ComponentNode.h"

#include "base/core/Assertion.h"

namespace kvl::mirror {

const engine::Outport* ComponentNode::getOutport(std::int32_t)
{
    BASE_FATAL(base::core::String("Not implemented: This component has no overridden outport!"));
}

void ComponentNode::connectInport(std::int32_t, const engine::Outport*)
{
    BASE_FATAL(base::core::String("Not implemented: This component has no ports!"));
}

} // namespace kvl::mirror
