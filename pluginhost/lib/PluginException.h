#pragma once

#include "base/core/Exception.h"

namespace pluginhost {

// A plug-in library or instance that could not be made; the message is complete.
class PluginException : public base::core::Exception
{
public:
    explicit PluginException(const base::core::String& message) : Exception(message) {}
    PluginException* clone() const override { return new PluginException(*this); }
};

} // namespace pluginhost
