#include "engine/mirror/ComponentNode.h"

#include "base/core/Assertion.h"

namespace kvl::core {

engine::Outport* ComponentNode::getOutport(std::int32_t)
{
    BASE_FATAL(base::core::String("Not implemented: This component has no overridden outport!"));
}

void ComponentNode::connectInport(std::int32_t, engine::Outport*)
{
    BASE_FATAL(base::core::String("Not implemented: This component has no ports!"));
}

} // namespace kvl::core
