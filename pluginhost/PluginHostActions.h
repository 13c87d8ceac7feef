#pragma once

#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <cstdint>

// The tool actions of the plug-in host program besides host mode. Each prints on standard output;
// printPluginInfo ends the process itself.
namespace pluginhost {

// Prints the plug-in libraries found under the path (a folder or one library).
void listPlugins(const base::core::String& path);
// Prints the metadata of one library into out, then ends the process with its exit code. The
// heading names the path as given; the library is loaded from nativePath (absolute: a bare file
// name would send the system loader to its search folders).
[[noreturn]] void printPluginInfo(const base::core::String& path, const base::core::String& nativePath,
                                  base::core::OutputStream& out);
// Tests the libraries under the path in child hosts (this program's own file in host mode), or in
// this process; the number of libraries that failed.
std::int32_t testPluginSandboxed(const base::core::String& path);
std::int32_t testPluginLocal(const base::core::String& path);

// Ends the process at once with the code (-1 is 255): the standard streams are flushed first, and
// no exit handler or destructor runs.
[[noreturn]] void endProcessAtOnce(std::int32_t code);

} // namespace pluginhost
