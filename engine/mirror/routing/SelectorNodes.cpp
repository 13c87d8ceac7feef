#include "engine/mirror/routing/SelectorNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/routing/RoutingMessages.h"

namespace kvl::core {

void SourceSelectorNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!arguments || arguments->count() != 1)
        return;
    if (messageId == routing_messages::selectedSource && arguments->tag(0) == engine::Arguments::Tag::nodeRef)
        source_ = arguments->nodeRefAt(0);
    else if (messageId == routing_messages::compensationDelay &&
             arguments->tag(0) == engine::Arguments::Tag::int32)
        delay_ = arguments->int32At(0);
}

} // namespace kvl::core
