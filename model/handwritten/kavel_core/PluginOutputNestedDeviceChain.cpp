#include "kavel_core/PluginOutputNestedDeviceChain.h"

#include "kavel_core/ChildNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"
#include "engine/mirror/device/ChainMessages.h"

namespace kvl::core {

namespace {

PluginOutputNestedDeviceChainNode::Outputs outputsOf(const std::vector<std::int32_t>& indices) noexcept
{
    return PluginOutputNestedDeviceChainNode::outputsOf(indices.data(), indices.size());
}

} // namespace

EngineObjectNode* PluginOutputNestedDeviceChain::createEngineNode()
{
    auto* node = new PluginOutputNestedDeviceChainNode(this, getActive(), formatOf(*this),
                                                       outputsOf(getOutputIndices()));
    node->sync(nodeParts());
    return node;
}

void PluginOutputNestedDeviceChain::applyOutputIndices(const std::vector<std::int32_t>& value)
{
    PluginOutputNestedDeviceChainBase::applyOutputIndices(value);
    if (!engineNodeIfCreated())
        return;
    const PluginOutputNestedDeviceChainNode::Outputs outputs = outputsOf(getOutputIndices());
    auto* arguments = engine::Arguments::withInt32(outputs.left);
    arguments->appendInt32(outputs.right);
    postAttributeChange(messages::nested_device_chain::outputIndices, arguments);
}

} // namespace kvl::core
