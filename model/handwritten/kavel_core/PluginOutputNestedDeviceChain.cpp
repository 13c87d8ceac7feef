#include "kavel_core/PluginOutputNestedDeviceChain.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/device/ChainMessages.h"

namespace kvl::core {

void PluginOutputNestedDeviceChain::applyOutputIndices(const std::vector<std::int32_t>& value)
{
    PluginOutputNestedDeviceChainBase::applyOutputIndices(value);
    if (!engineNodeIfCreated())
        return;
    const std::vector<std::int32_t>& held = getOutputIndices();
    const std::int32_t first = held.empty() ? -1 : held[0];
    auto* arguments = engine::Arguments::withInt32(first);
    arguments->appendInt32(held.size() > 1 ? held[1] : first);
    postAttributeChange(messages::nested_device_chain::outputIndices, arguments);
}

} // namespace kvl::core
