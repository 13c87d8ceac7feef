#include "engine/mirror/routing/MonitoringRouterNode.h"

namespace kvl::core {

MonitoringRouterNode::MonitoringRouterNode(EngineObject* object, std::int32_t frames)
    : EngineObjectNode(object), output_(frames, 2)
{
}

} // namespace kvl::core
