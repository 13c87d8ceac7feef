#pragma once
// The message that drum pads post to their node (EngineObject::postAttributeChange), for the model's
// hook and the node alike; the arguments are listed in order. Their active and drum switches and
// play notes are the nested chains' (NestedDeviceChainLine.h).
// The child list (a container's nested chains) uses relation childrenRelation (EngineMessages.h).

#include "engine/mirror/messages/KavelCoreMessages.h"

#include <array>
#include <cstdint>

namespace kvl::core::messages {

namespace drum_pads {
// The choke table: the number of entries (int32), then an owned block of that many ChokeEntry.
constexpr std::int32_t chokeTable = 3;
// One choke as the node reads it: the low eight bits of the source key, then of the destination
// key. A table is sorted ascending by source, then destination, both unsigned; equal entries stay.
using ChokeEntry = std::array<std::uint8_t, 2>;
} // namespace drum_pads

} // namespace kvl::core::messages
