#include "pluginhost/lib/Vst2Plugin.h"

#include "base/core/ElfHeader.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/Vst2PluginInstance.h"

#include <optional>

namespace pluginhost {

using base::core::ElfHeader;
using base::core::String;
using base::core::StringBuilder;

namespace {

[[noreturn]] void fail(const char* before, const String& path, const char* after = "")
{
    StringBuilder message(before);
    message << path << after;
    throw PluginException(message.toString());
}

} // namespace

Vst2Plugin::Vst2Plugin(const String& path, PluginHost* host) : path_(path), host_(host) {}

base::core::SmartPtr<Plugin> Vst2Plugin::create(const String& path, PluginHost& host)
{
    return base::core::SmartPtr<Plugin>::fromNew(new Vst2Plugin(path, &host));
}

base::core::SmartPtr<PluginInstance> Vst2Plugin::createInstance(std::int32_t instanceId,
                                                                std::int32_t shellPluginId)
{
    if (!host_ || !entryPoint_)
        return {};
    auto instance = base::core::SmartPtr<Vst2PluginInstance>::fromNew(
        new Vst2PluginInstance(*host_, *this, instanceId, shellPluginId));
    instance->instantiate();
    if (!instance->isLoaded())
        return {};
    return instance;
}

void Vst2Plugin::load()
{
    // The header is checked before the loader sees the file: loading a library of another word
    // size or processor fails with a less helpful text, and running its initialisers could harm.
    const std::optional<ElfHeader> header = ElfHeader::read(path_);
    if (!header)
        fail("ImageLoad for VST plug-in ", path_, " failed.");
    if (header->machine != ElfHeader::runningMachine() ||
        header->wordBits != static_cast<std::int32_t>(sizeof(void*) * 8))
        fail("Wrong architecture for VST plug-in ", path_);
    // A truncated or damaged library would be mapped past its file's end, and the first touch of
    // such a page ends the process with SIGBUS.
    if (const String fault = ElfHeader::mappingFault(path_); !fault.isEmpty()) {
        StringBuilder message("ImageLoad for VST plug-in ");
        message << path_ << " failed: " << fault << ".";
        throw PluginException(message.toString());
    }

    try {
        module_.load(path_);
    } catch (const base::core::IOException& e) {
        StringBuilder message("LoadLibrary for VST plug-in ");
        message << path_ << " return NULL. " << e.getMessage();
        throw PluginException(message.toString());
    }

    for (const char* name : {"VSTPluginMain", "main"}) {
        try {
            entryPoint_ = reinterpret_cast<vst2::EntryPoint>(module_.getSymbol(name));
            return;
        } catch (const base::core::IOException&) {
        }
    }
    fail("Couldn't find main function for VST plug-in ", path_);
}

} // namespace pluginhost
