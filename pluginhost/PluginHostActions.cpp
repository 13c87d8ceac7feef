// The listing, metadata and tester actions are not part of this program yet: each says so and
// fails, so that a script that calls one learns of it.
#include "pluginhost/PluginHostActions.h"

#include "base/core/CurrentProcess.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

namespace pluginhost {

namespace {

constexpr std::int32_t actionNotAvailable = 1;

void reportNotAvailable(const char* action)
{
    base::core::StringBuilder line("plugin-host: the action ");
    line << action << " is not available in this build.";
    base::core::standardOutput->writeLine(line);
}

} // namespace

void listPlugins(const base::core::String&)
{
    reportNotAvailable("list");
}

void printPluginInfo(const base::core::String&, base::core::OutputStream&)
{
    reportNotAvailable("info");
    endProcessAtOnce(actionNotAvailable);
}

std::int32_t testPluginSandboxed(const base::core::String&, const base::core::String&)
{
    reportNotAvailable("test");
    return actionNotAvailable;
}

std::int32_t testPluginLocal(const base::core::String&)
{
    reportNotAvailable("test-local");
    return actionNotAvailable;
}

void endProcessAtOnce(std::int32_t code)
{
    base::core::standardOutput->flush();
    base::core::standardError->flush();
    base::core::terminateCurrentProcess(code);
}

} // namespace pluginhost
