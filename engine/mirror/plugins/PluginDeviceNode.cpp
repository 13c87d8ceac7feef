#include "engine/mirror/plugins/PluginDeviceNode.h"

#include "engine/mirror/plugins/PluginDeviceContentsNode.h"

namespace kvl::mirror {

void PluginDeviceNode::notifyContents()
{
    if (auto* plugin = dynamic_cast<PluginDeviceContentsNode*>(contents()))
        plugin->setActivityRequest(effectiveActive());
}

void PluginDeviceNode::contentsInputActive(std::int32_t port, bool active) noexcept
{
    // Called when an input's activity changes, not every slice.
    if (auto* plugin = dynamic_cast<PluginDeviceContentsNode*>(contents()))
        plugin->setInputActive(port, active);
}

} // namespace kvl::mirror
