#pragma once
// The messages that a device, its contents (a generic module) and a modulation mapping post to
// their nodes (EngineObject::postAttributeChange), for the model's hooks and the nodes alike. Each
// class numbers its own from 0; the arguments are listed in order. A device's effective-active
// switch and its contents' sleep level threshold and timeout come from the generated hooks
// (KavelCoreMessages.h).

#include "engine/mirror/messages/KavelCoreMessages.h"

#include <cstdint>

namespace kvl::core::messages {

namespace device {
// The contents' node (a node reference; null once the contents is cleared).
constexpr std::int32_t contents = 0;
constexpr std::int32_t contentsDelay = 1; // int32 frames
} // namespace device

namespace generic_module {
// An inport connection inserted with a source component: child index (the editor state's, the
// same as its component's), inport index, source child index, source outport index (int32 each),
// high quality (bool).
constexpr std::int32_t connectionInserted = 0;
// An inport connection inserted without a source component among the children: child index,
// inport index (int32 each). The inport is disconnected.
constexpr std::int32_t unconnectedConnectionInserted = 1;
// The execution order: the number of entries (int32), then an owned block of that many int32
// child indices.
constexpr std::int32_t executionOrder = 2;
// 3: the polyphony (int64 voices), from the generated hook.
constexpr std::int32_t wakeUp = 4; // no arguments
// Posted before the model drops the connection: child index, inport index (int32 each). The
// connections after it move down one place, as in the model's list, and the last one is gone.
constexpr std::int32_t connectionRemoved = 7;
// Posted before the model clears a child's connections: child index (int32). Every inport of the
// child is disconnected.
constexpr std::int32_t connectionsCleared = 8;
} // namespace generic_module

namespace modulation_mapping {
// The amount (double) comes from the generated hook (messages::device_modulation_mapping).
constexpr std::int32_t relativeDelay = 1; // int32 frames
} // namespace modulation_mapping

} // namespace kvl::core::messages
