#pragma once
// The messages that a track's preview note player posts to its node when the application auditions
// notes: each carries the key (int32, 0..127) and then the value (float).

#include <cstdint>

namespace kvl::core::preview_note_messages {

constexpr std::int32_t startNote = 0; // velocity
constexpr std::int32_t stopNote = 1;  // release velocity
constexpr std::int32_t transpose = 2; // of a sounding note
constexpr std::int32_t amplitude = 3;
constexpr std::int32_t pan = 4;
constexpr std::int32_t timbre = 5;
constexpr std::int32_t pressure = 6;

// The keys a node's note tables hold; the player refuses any other.
constexpr std::int32_t lowestKey = 0;
constexpr std::int32_t highestKey = 127;

} // namespace kvl::core::preview_note_messages
