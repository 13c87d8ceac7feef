#pragma once

#include "base/core/DynamicLibrary.h"
#include "pluginhost/lib/Plugin.h"
#include "pluginhost/lib/Vst2Interface.h"

namespace pluginhost {

class PluginHost;

// A VST 2 plug-in library: checked to be built for this program's processor, loaded with the
// system loader (never unloaded), and its entry point found ("VSTPluginMain", else "main").
// Host thread only.
class Vst2Plugin : public Plugin
{
public:
    // host: the owner of the instances it creates; null for a library that is only inspected.
    Vst2Plugin(const base::core::String& path, PluginHost* host);

    // How a PluginHost makes its libraries.
    static base::core::SmartPtr<Plugin> create(const base::core::String& path, PluginHost& host);

    // Loads the library. PluginException with one of these messages, each naming the path:
    //   "ImageLoad for VST plug-in <path> failed."        not a readable ELF image
    //   "ImageLoad for VST plug-in <path> failed: <why>."  mapping it would fault (ElfHeader::mappingFault)
    //   "Wrong architecture for VST plug-in <path>"        built for another processor or word size
    //   "LoadLibrary for VST plug-in <path> return NULL. " + the loader's text
    //   "Couldn't find main function for VST plug-in <path>"
    // After a failure the plug-in has no entry point and a later load tries again.
    void load() override;

    bool isLoaded() override { return entryPoint_ != nullptr; }
    const base::core::String& getPath() const override { return path_; }
    // A new instance that has called the entry point, not yet opened; null when the library gives
    // no valid record (or has no host).
    base::core::SmartPtr<PluginInstance> createInstance(std::int32_t instanceId,
                                                        std::int32_t shellPluginId) override;

    vst2::EntryPoint getEntryPoint() const noexcept { return entryPoint_; }

private:
    base::core::String path_;
    base::core::DynamicLibrary module_;
    vst2::EntryPoint entryPoint_ = nullptr;
    PluginHost* host_;
};

} // namespace pluginhost
