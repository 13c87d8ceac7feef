/*
 * Builds the configuration text that names the plug-in host programs: the 32-bit path is read from
 * the environment at each call, the 64-bit one is fixed at compile time.
 */
#include "testsupport/appserver/PluginHostPaths.h"

#include <cstdlib>

namespace testsupport {

namespace {

// Escapes quotes and backslashes, so `a"b` becomes `"a\"b"`.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

std::string pluginHostExecutable32()
{
    const char* path = std::getenv("TENVOL_PLUGIN_HOST32");
    return path ? path : "";
}

std::string pluginHostExecutable64()
{
    return TENVOL_PLUGIN_HOST64;
}

std::string pluginHostPathsText()
{
    return "plugin_host_executable_32 : " + quoted(pluginHostExecutable32()) +
           ", plugin_host_executable_64 : " + quoted(pluginHostExecutable64());
}

} // namespace testsupport
