/*
 * Turns a chain's list of output indices into the left and right channels its node is fed from. A
 * new node and a later change go through the same outputsOf, so both read a list alike.
 */
#include "kavel_core/PluginOutputNestedDeviceChain.h"

#include "kavel_core/ChildNodes.h"

#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"

namespace kvl::core {

namespace {

mirror::PluginOutputNestedDeviceChainNode::Outputs
outputsOf(const std::vector<std::int32_t>& indices) noexcept
{
    return mirror::PluginOutputNestedDeviceChainNode::outputsOf(indices.data(), indices.size());
}

} // namespace

mirror::EngineObjectNode* PluginOutputNestedDeviceChain::createEngineNode()
{
    auto* node = new mirror::PluginOutputNestedDeviceChainNode(this, getActive(), formatOf(*this),
                                                               outputsOf(getOutputIndices()));
    node->sync(nodeParts());
    return node;
}

void PluginOutputNestedDeviceChain::applyOutputIndices(const std::vector<std::int32_t>& value)
{
    // The base goes first because the pair is then read back through getOutputIndices(). With {4,
    // 5, 6} held, the message carries 4 and 5.
    PluginOutputNestedDeviceChainBase::applyOutputIndices(value);
    const mirror::PluginOutputNestedDeviceChainNode::Outputs outputs = outputsOf(getOutputIndices());
    line::plugin_output_nested_device_chain::postOutputIndices(*this, outputs.left, outputs.right);
}

} // namespace kvl::core
