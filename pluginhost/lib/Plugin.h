#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>

namespace pluginhost {

class PluginInstance;

// One loaded plug-in library, made for a path and a host; the host keeps it until it is destroyed.
// Host thread only.
class Plugin : public base::core::Object
{
public:
    // Loads the library; its failures are thrown as they stand.
    virtual void load() = 0;
    // Whether the library's entry point was found.
    virtual bool isLoaded() = 0;
    virtual const base::core::String& getPath() const = 0;
    // A new instance for the id and the shell sub-plug-in id (0 for a plain plug-in), or null when
    // the plug-in yields no valid effect.
    virtual base::core::SmartPtr<PluginInstance> createInstance(std::int32_t instanceId,
                                                                std::int32_t shellPluginId) = 0;
};

} // namespace pluginhost
