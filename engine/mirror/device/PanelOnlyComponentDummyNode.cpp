/*
 * Routes attribute messages through the line's dispatcher, which calls back into onInportCount
 * with the new count.
 */
#include "engine/mirror/device/PanelOnlyComponentDummyNode.h"

namespace kvl::mirror {

void PanelOnlyComponentDummyNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    common_atoms::line::panel_only_component::dispatchMessage(*this, messageId, arguments);
}

} // namespace kvl::mirror
