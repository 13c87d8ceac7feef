/*
 * Supplies the plug-in kind of device node through the newDeviceNode hook, passing format and
 * output flags on unchanged.
 */
#include "kavel_core/PluginDevice.h"

#include "engine/mirror/plugins/PluginDeviceNode.h"

namespace kvl::core {

mirror::DeviceNode* PluginDevice::newDeviceNode(engine::ProcessingFormat format, bool hasAudioOutput,
                                                bool hasNoteOutput)
{
    return new mirror::PluginDeviceNode(this, format, hasAudioOutput, hasNoteOutput);
}

} // namespace kvl::core
