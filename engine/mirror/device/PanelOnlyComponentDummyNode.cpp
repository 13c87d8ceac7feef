#include "engine/mirror/device/PanelOnlyComponentDummyNode.h"

#include "engine/core/graph/Arguments.h"

namespace kvl::core {

void PanelOnlyComponentDummyNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == inportCountMessage && arguments && arguments->count() > 0 &&
        arguments->tag(0) == engine::Arguments::Tag::int32) {
        const std::int32_t count = arguments->int32At(0);
        inportCount_ = count < 0 ? 0 : count;
    }
}

} // namespace kvl::core
