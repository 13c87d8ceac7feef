#include "engine/mirror/routing/MonitoringRouterNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/routing/RoutingMessages.h"

namespace kvl::core {

MonitoringRouterNode::MonitoringRouterNode(EngineObject* object, std::int32_t frames, bool monoPreview,
                                           bool soloAsCue)
    : EngineObjectNode(object), output_(frames, 2), monoPreview_(monoPreview), soloAsCue_(soloAsCue)
{
}

void MonitoringRouterNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!arguments || arguments->count() != 1 || arguments->tag(0) != engine::Arguments::Tag::boolean)
        return;
    if (messageId == routing_messages::monoPreview)
        monoPreview_ = arguments->boolAt(0);
    else if (messageId == routing_messages::soloAsCue)
        soloAsCue_ = arguments->boolAt(0);
}

} // namespace kvl::core
