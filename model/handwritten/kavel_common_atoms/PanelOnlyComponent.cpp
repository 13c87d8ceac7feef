#include "kavel_common_atoms/PanelOnlyComponent.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/device/PanelOnlyComponentDummyNode.h"

namespace kvl::common_atoms {

kvl::core::EngineObjectNode* PanelOnlyComponent::createEngineNode()
{
    return new kvl::core::PanelOnlyComponentDummyNode(this, inPortsCount());
}

void PanelOnlyComponent::insertInPort(kvl::core::Port* item, std::int32_t index)
{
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
    if (engineNodeIfCreated())
        postAttributeChange(kvl::core::PanelOnlyComponentDummyNode::inportCountMessage,
                            engine::Arguments::withInt32(inPortsCount()));
}

} // namespace kvl::common_atoms
