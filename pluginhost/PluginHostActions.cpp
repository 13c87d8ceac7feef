// Ending the process from the tool actions.
#include "pluginhost/PluginHostActions.h"

#include "base/core/CurrentProcess.h"
#include "base/core/StandardStreams.h"

namespace pluginhost {

void endProcessAtOnce(std::int32_t code)
{
    base::core::standardOutput->flush();
    base::core::standardError->flush();
    base::core::terminateCurrentProcess(code);
}

} // namespace pluginhost
