#include "kavel_core/PluginDevice.h"

#include "engine/mirror/plugins/PluginDeviceNode.h"

namespace kvl::core {

DeviceNode* PluginDevice::newDeviceNode(engine::ProcessingFormat format, bool hasAudioOutput,
                                        bool hasNoteOutput)
{
    return new PluginDeviceNode(this, format, hasAudioOutput, hasNoteOutput);
}

} // namespace kvl::core
