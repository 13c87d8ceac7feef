#pragma once

#include "kavel_core/PluginDeviceBase.h"

namespace kvl::core {

// A device around a plug-in's contents: its node is a plug-in device node, which hands the device's
// effective-active state and input activity on to the contents' node. Model thread.
class PluginDevice : public PluginDeviceBase
{
public:
    using PluginDeviceBase::PluginDeviceBase;

protected:
    mirror::DeviceNode* newDeviceNode(engine::ProcessingFormat format, bool hasAudioOutput,
                                      bool hasNoteOutput) override;
};

} // namespace kvl::core
