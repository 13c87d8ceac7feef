#pragma once

#include "kavel_core/DeviceChainPreviewSessionBase.h"

namespace kvl::core {

// The engine's side of a device chain's preview session (insert or hot-swap): the previewed
// device gets its node, made and prepared, as soon as the application sets it in a session of a
// chain that has a node, so that the chain can play it without building nodes then; nothing is
// posted, the session has no node of its own. It observes its descendants, so that the framework
// treats it as an observing ancestor of the device and everything below it. Model thread.
class DeviceChainPreviewSession : public DeviceChainPreviewSessionBase
{
public:
    using DeviceChainPreviewSessionBase::DeviceChainPreviewSessionBase;

    void setPreviewPlaybackDevice(Device* target) override;
    bool observesDescendants() const override { return true; }
};

} // namespace kvl::core
