#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

namespace pluginhost {

// One plug-in library loaded into the process. The host keeps one per path and creates every
// instance through it; a library, once loaded, stays loaded until the process ends. Host thread.
class Plugin : public base::core::Object
{
public:
    // The library's entry point was found.
    virtual bool isLoaded() const = 0;
    // The library path as the request gave it: the key under which the host keeps the plug-in.
    virtual base::core::String getPath() const = 0;
};

} // namespace pluginhost
