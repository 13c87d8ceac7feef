#pragma once
// The plug-in host programs that a served engine configuration names, so that an engine started
// against the stand-in server can start host processes: the 64-bit host of this build, and the
// 32-bit one when TENVOL_PLUGIN_HOST32 names it.

#include <string>

namespace testsupport {

std::string pluginHostExecutable32();
std::string pluginHostExecutable64();
// `plugin_host_executable_32 : "...", plugin_host_executable_64 : "..."` as the configuration's text
// writes them.
std::string pluginHostPathsText();

} // namespace testsupport
