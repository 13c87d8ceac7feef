#pragma once

#include "kavel_core/PluginOutputNestedDeviceChainBase.h"

#include <cstdint>
#include <vector>

namespace kvl::core {

// The engine's side of the chain behind one output of a multi-output plug-in: besides the hooks of
// every nested chain, its output channels reach its node every time the application applies them.
// Its node is a nested chain node that the output chains' container feeds from those channels.
// Model thread.
class PluginOutputNestedDeviceChain : public PluginOutputNestedDeviceChainBase
{
public:
    using PluginOutputNestedDeviceChainBase::PluginOutputNestedDeviceChainBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // Posts the first two entries of the held list: a single entry twice, -1 and -1 for none;
    // entries past the second are the application's and never reach the node.
    void applyOutputIndices(const std::vector<std::int32_t>& value) override;
};

} // namespace kvl::core
