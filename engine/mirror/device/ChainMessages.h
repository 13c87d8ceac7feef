#pragma once
// The messages that device chains, nested chains and their slots post to their nodes
// (EngineObject::postAttributeChange), and the action a chain's node sends back, for the model's
// hooks and the nodes alike. Each class numbers its own from 0; the arguments are listed in order.
// A chain's observe-input switch and first instrument, and a nested chain's active switch, drum
// switch and play note come from the generated hooks (KavelCoreMessages.h).
// The child lists (a chain's playback devices, a container's nested chains) use relation
// childrenRelation (EngineMessages.h).

#include "engine/mirror/messages/KavelCoreMessages.h"

#include <array>
#include <cstdint>

namespace kvl::core::messages {

namespace device_chain {
// Action from the chain's node: a note was played on the engine; its velocity (float).
constexpr std::int32_t eventPlayedAction = 0;
} // namespace device_chain

namespace nested_device_chain {
constexpr std::int32_t compensationLatencyInSamples = 3; // int32 frames
// A plug-in output chain's output channels: the first two entries of its output index list
// (int32 each). A list of one entry posts it twice; an empty list posts -1 and -1.
constexpr std::int32_t outputIndices = 4;
// A part replaced: int32 which (chainPart or mixerPart), then its new node (or null); the node let
// go stays with its model object.
constexpr std::int32_t replacePart = 5;
constexpr std::int32_t chainPart = 0;
constexpr std::int32_t mixerPart = 1;
} // namespace nested_device_chain

namespace nested_device_chain_slot {
// The slot's chain: its node (a node reference), null once the chain is cleared.
constexpr std::int32_t chain = 0;
} // namespace nested_device_chain_slot

} // namespace kvl::core::messages
