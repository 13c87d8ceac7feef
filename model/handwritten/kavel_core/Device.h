#pragma once

#include "kavel_core/DeviceBase.h"

namespace kvl::core {

// The engine's side of every device, native or plug-in: the contents, the contents' delay and
// whether the device is effectively active reach the device's node, every time the application
// applies them. Each concrete device class makes its own node. Model thread.
class Device : public DeviceBase
{
public:
    using DeviceBase::DeviceBase;

    // After the generated setter: the contents' node, built and prepared when the contents has
    // none yet, goes to the device's node; a cleared contents goes as null.
    void setDeviceContents(Component* target) override;
    void applyDeviceContentsDelay(std::int32_t value) override;
    void applyEffectiveActive(bool value) override;
};

} // namespace kvl::core
