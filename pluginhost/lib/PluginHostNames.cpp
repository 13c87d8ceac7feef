/*
 * Joins prefix, owner tag, numbers and channel into names, with a separator between the parts.
 * workerChannel makes only the last part, for use as the channel of pluginPipeName: with
 * connection 3 and worker 2 the name ends in "-3/worker2".
 */
#include "pluginhost/lib/PluginHostNames.h"

#include "base/core/Process.h"
#include "base/core/StringBuilder.h"

namespace pluginhost {

using base::core::String;
using base::core::StringBuilder;

String pluginPipeName(std::int32_t engineProcessId, std::int32_t connectionNumber, const String& channel)
{
    StringBuilder name(pluginPipePrefix);
    name << "-" << base::core::ownerTag(engineProcessId) << "-";
    name.appendInt(connectionNumber);
    name << "/" << channel;
    return name.toString();
}

String workerChannel(std::int32_t workerIndex)
{
    StringBuilder name("worker");
    name.appendInt(workerIndex);
    return name.toString();
}

String pluginSharedMemoryName(std::int32_t engineProcessId, std::int32_t connectionNumber,
                              std::int32_t instanceId)
{
    StringBuilder name(pluginSharedMemoryPrefix);
    name << "-" << base::core::ownerTag(engineProcessId) << "-";
    name.appendInt(connectionNumber);
    // Keeps connection 1, instance 23 ("1-23") apart from connection 12, instance 3 ("12-3").
    name << "-";
    name.appendInt(instanceId);
    return name.toString();
}

} // namespace pluginhost
