#pragma once

#include "pluginhost/lib/PluginHostAction.h"

#include "base/core/ThreadMessageQueue.h"

#include <cstdint>

namespace pluginhost {

class PluginHost;

// The VST 2 virtual key (VstVirtualKey) of a Windows virtual-key code; 0 for keys without one.
std::int32_t vstVirtualKey(std::uint32_t windowsKey) noexcept;

// The user asked to close an editor window: on the host thread, after the window's procedure has
// returned, the editor of the instance that still shows in that window is closed and the engine
// told once. Nothing happens when the instance has closed its editor meanwhile.
class PluginWindowClosedAction final : public PluginHostAction
{
public:
    PluginWindowClosedAction(PluginHost& host, base::core::WindowHandle window) noexcept
        : host_(host), window_(window)
    {
    }
    void run() override;

private:
    PluginHost& host_; // not counted: the host outlives the actions of its ring
    base::core::WindowHandle window_;
};

} // namespace pluginhost
