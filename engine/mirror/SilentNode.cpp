/*
 * Maps ports 0 and 1 to outports the node does not hold itself, others to null.
 */
#include "engine/mirror/SilentNode.h"

#include "engine/core/port/SilentOutports.h"

namespace kvl::mirror {

const engine::Outport* SilentNode::getOutport(std::int32_t port)
{
    if (port == 0)
        return &engine::silentStereoOutport();
    return port == 1 ? &engine::emptyEventOutport() : nullptr;
}

} // namespace kvl::mirror
