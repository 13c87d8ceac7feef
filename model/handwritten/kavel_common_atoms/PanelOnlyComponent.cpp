/*
 * Gives a panel-only component's node its in-port count when the node is built, and posts the
 * count again after each insert, removal or clearing of in ports.
 */
#include "kavel_common_atoms/PanelOnlyComponent.h"

#include "engine/mirror/device/PanelOnlyComponentDummyNode.h"
#include "engine/mirror/messages/kavel_common_atoms/PanelOnlyComponentLine.h"

namespace kvl::common_atoms {

kvl::mirror::EngineObjectNode* PanelOnlyComponent::createEngineNode()
{
    return new kvl::mirror::PanelOnlyComponentDummyNode(this, inPortsCount());
}

void PanelOnlyComponent::insertInPort(kvl::core::Port* item, std::int32_t index)
{
    // The base call comes first so that the count is read after the change: inserting a third port
    // posts 3, not 2.
    PanelOnlyComponentBase::insertInPort(item, index);
    postInportCount();
}

void PanelOnlyComponent::removeInPort(kvl::core::Port* item, std::int32_t index, bool deleted)
{
    PanelOnlyComponentBase::removeInPort(item, index, deleted);
    postInportCount();
}

void PanelOnlyComponent::clearInPorts()
{
    PanelOnlyComponentBase::clearInPorts();
    postInportCount();
}

void PanelOnlyComponent::postInportCount()
{
    line::panel_only_component::postInportCount(*this, inPortsCount());
}

} // namespace kvl::common_atoms
