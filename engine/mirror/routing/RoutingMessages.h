#pragma once
// The messages that the routing model's objects (sources, destinations, selectors, the monitoring
// router) post to their nodes, and the form in which a channel routing travels.

#include <cstdint>
#include <span>

namespace engine {
class Arguments;
}

namespace kvl::core::routing_messages {

// Selectable audio sources: the absolute delay for recording compensation (int32), after every
// change from the application.
constexpr std::int32_t recordingCompensationDelay = 0;
// Hardware audio sources: the channel routing (channelRoutingArguments).
constexpr std::int32_t sourceChannelRouting = 0;
// Destination buses: a source inserted into or removed from "sources" (int32 index, then the
// source's node), or the list cleared (no arguments).
constexpr std::int32_t sourceInserted = 0;
constexpr std::int32_t sourceRemoved = 1;
constexpr std::int32_t sourcesCleared = 2;
// Hardware audio destinations: the channel routing (channelRoutingArguments), after every change
// from the application. Whether cue and preview are mixed in comes from the generated hook
// (messages::engine_hardware_audio_destination).
constexpr std::int32_t destinationChannelRouting = 3;
// Hardware note destinations: the MIDI device index (int32) and the bus name (string).
constexpr std::int32_t midiDeviceIndex = 3;
constexpr std::int32_t midiDeviceName = 4;
// Source selectors: the selected source's node (none when emptied) and the compensation delay
// (int32).
constexpr std::int32_t selectedSource = 0;
constexpr std::int32_t compensationDelay = 1;
// Send sources: the child relation of the track mixers to mute from.
constexpr std::int32_t mixersToMuteFrom = 0;
// The selectable note sources' MIDI channel and the monitoring router's two switches come from the
// generated hooks (messages::selectable_note_source, messages::monitoring_router).

// A channel routing of any length, as one entry of its own: an owned block holding the byte
// count (int32) and then the bytes. Model thread.
engine::Arguments* channelRoutingArguments(std::span<const std::int8_t> routing);
// The bytes of arguments made by channelRoutingArguments; empty for arguments of any other shape.
// Any thread; the span lives as long as the arguments.
std::span<const std::int8_t> channelRoutingOf(const engine::Arguments& arguments) noexcept;

} // namespace kvl::core::routing_messages
