#pragma once

#include "base/core/String.h"

#include <cstdint>

// The names through which an engine and one of its plug-in host processes meet: the pipe channels
// and the shared-memory section of each instance. Both processes build them with these functions.
// Every name carries the engine's process id (base::core::ownerTag), so that two engines never
// meet each other's pipes, and what a dead engine left behind is cleared by the next creator.
namespace pluginhost {

inline constexpr const char* pluginPipePrefix = "tenvol/engine/plugin";
inline constexpr const char* pluginSharedMemoryPrefix = "tenvol-plugin-host";

// The channel base name: prefix, "-", the owner tag, "-", the connection number, "/", the channel
// ("main", "async-replies", "worker0", ...). For engine 4711, connection 3, "main":
// "tenvol/engine/plugin-pid4711-3/main".
base::core::String pluginPipeName(std::int32_t engineProcessId, std::int32_t connectionNumber,
                                  const base::core::String& channel);
// "worker" and the index.
base::core::String workerChannel(std::int32_t workerIndex);
// The section of one instance: "tenvol-plugin-host-pid4711-3-7" for instance 7.
base::core::String pluginSharedMemoryName(std::int32_t engineProcessId, std::int32_t connectionNumber,
                                          std::int32_t instanceId);

} // namespace pluginhost
