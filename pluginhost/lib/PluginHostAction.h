#pragma once

#include "base/core/Object.h"

namespace pluginhost {

// One piece of work for a plug-in host's thread: a request, a notification or a window-closed
// report. Made on any thread, run once on the host thread (PluginHost::postAction,
// PluginHost::performAction).
class PluginHostAction : public base::core::Object
{
public:
    virtual void run() = 0;
};

} // namespace pluginhost
