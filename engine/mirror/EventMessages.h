#pragma once
// The messages that the model's events (notes, clips, value events, markers, the loop region) post
// to their nodes, and the object that carries an audio note's playback path. Each event class has
// its own numbering on top of the shared time and duration; a node switches on the numbers of its
// own class.

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/media/MediaPath.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kvl::core::messages::event {

// Every event.
constexpr std::int32_t time = 0;     // double, beats
constexpr std::int32_t duration = 1; // double, beats: note, clip and loop-region events
// Note events.
constexpr std::int32_t effectivelyMuted = 3; // bool
// Instrument notes.
constexpr std::int32_t pitch = 4;           // int32
constexpr std::int32_t noteOnVelocity = 5;  // double
constexpr std::int32_t noteOffVelocity = 6; // double
// Audio notes.
constexpr std::int32_t localPlaybackPath = 4;  // one owned PlaybackPathArgument
constexpr std::int32_t warpMode = 5;           // int32 ordinal
constexpr std::int32_t fadeIn = 6;             // bool
constexpr std::int32_t fadeOut = 7;            // bool
constexpr std::int32_t preserveOnsetsMode = 8; // int32 ordinal
constexpr std::int32_t previewOnsets = 9;      // bool
constexpr std::int32_t sampleStartTime = 10;   // double, seconds
constexpr std::int32_t sampleStopTime = 11;    // double, seconds
constexpr std::int32_t warpGrainSize = 12;     // int32 ordinal
constexpr std::int32_t reverse = 13;           // bool
// Clip events.
constexpr std::int32_t followAction = 4;                        // int32 ordinal
constexpr std::int32_t followActionDelay = 5;                   // double
constexpr std::int32_t launchQuantization = 6;                  // int32 ordinal
constexpr std::int32_t useLoopStartAsQuantizationReference = 7; // bool
// Value events: bool, int32, the int32 index of an indexed value's item (-1: not an item), double.
constexpr std::int32_t value = 4;
constexpr std::int32_t curvature = 6; // double: decimal value events
// Warp events.
constexpr std::int32_t sampleTime = 4; // double, seconds

// An audio note's "local_playback_path" split into its file and item (engine::splitMediaPath),
// and the reference to that media item taken on the model thread (null where the document has no
// media source), made on the model thread and deleted with the message's arguments. The node swaps
// the reference with the one it held, so that the old one goes back with the arguments. A path
// whose item number was bad arrives whole with item 0 and badOffset set, and no media item is
// made of it: the reference then refers to none.
struct PlaybackPathArgument final : engine::OwnedObject
{
    PlaybackPathArgument(engine::MediaPath split, std::unique_ptr<engine::MediaItemHandle> reference)
        : path(std::move(split)), sample(std::move(reference))
    {
    }
    engine::MediaPath path;
    std::unique_ptr<engine::MediaItemHandle> sample;
};

} // namespace kvl::core::messages::event
