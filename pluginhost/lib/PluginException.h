#pragma once

#include "base/core/Exception.h"

namespace pluginhost {

// A plug-in could not be instantiated or loaded, or a synchronous request to a host failed.
class PluginException : public base::core::Exception
{
public:
    explicit PluginException(const base::core::String& message, const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    PluginException* clone() const override { return new PluginException(*this); }
};

} // namespace pluginhost
