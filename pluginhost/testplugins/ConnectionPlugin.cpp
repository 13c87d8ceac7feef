// One program, named after the process that hosts it: "Connection " and the connection number of a
// plug-in host program started in host mode ("host", rate, block, connection, workers), else
// "In process".
#include "TestPlugin.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tenvol::testplugins;

namespace {

std::vector<std::string> commandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        arguments.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvCn");
    s.numPrograms = 1;
    s.name = "Tenvol Connection";
    AEffect* effect = createEffect(s, host);
    const std::vector<std::string> arguments = commandLine();
    const std::string name =
        arguments.size() > 4 && arguments[1] == "host" ? "Connection " + arguments[4] : "In process";
    std::snprintf(probeOf(effect).programNames[0], sizeof probeOf(effect).programNames[0], "%s",
                  name.c_str());
    return effect;
}
