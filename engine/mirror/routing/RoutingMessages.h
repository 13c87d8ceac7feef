#pragma once
// The messages that the routing model's objects (sources, destinations, selectors, the monitoring
// router) post to their nodes, and the form in which a channel routing travels.

#include <cstdint>
#include <span>

namespace engine {
class Arguments;
}

namespace kvl::core::routing_messages {

// Hardware audio sources: the channel routing (channelRoutingArguments).
constexpr std::int32_t sourceChannelRouting = 0;
// Hardware audio destinations: the channel routing (channelRoutingArguments), after every change
// from the application. Whether cue and preview are mixed in comes from the generated hook
// (messages::engine_hardware_audio_destination).
constexpr std::int32_t destinationChannelRouting = 3;
// The other routing messages and relations are declared with their typed values in the line
// table (line::destination_io_bus, line::source_selector and the others).

// A channel routing of any length, as one entry of its own: an owned block holding the byte
// count (int32) and then the bytes. Model thread.
engine::Arguments* channelRoutingArguments(std::span<const std::int8_t> routing);
// The bytes of arguments made by channelRoutingArguments; empty for arguments of any other shape.
// Any thread; the span lives as long as the arguments.
std::span<const std::int8_t> channelRoutingOf(const engine::Arguments& arguments) noexcept;

} // namespace kvl::core::routing_messages
