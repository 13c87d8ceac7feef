#pragma once
// What a track and its node say to each other: the messages the model side posts (with their
// arguments) and the actions the node posts back for the model thread.

#include <cstdint>

namespace kvl::core::messages::track {

enum Message : std::int32_t {
    launchClip = 0,             // node clip
    launchClipFromBeatTime = 1, // node clip, double beat time, bool should quantize
    recordIntoSlot = 2,         // node slot
    stopTrack = 3,              // none
    returnToArrangement = 6,    // none
    clearQueuedAction = 7,      // none
    convertPitchBend = 12,      // bool
    pitchBendRangeUp = 13,      // int32
    pitchBendRangeDown = 14,    // int32
    forgetLauncherClip = 15,    // node clip
    active = 16,                // bool
    compensationLatency = 17,   // int32 frames
    inputDelay = 18,            // TrackNode::inputDelayArguments
    noteOutputDelay = 19,       // TrackNode::noteOutputDelayArguments
    monitor = 726,              // bool
    autoMonitor = 727,          // bool
    arm = 0x400000f2,           // bool
};

enum Action : std::int32_t {
    launchedOrStopped = 4,     // node clip, or null for a stop
    slotRecordStarted = 5,     // none
    returnedToArrangement = 8, // bool false
    monitorChanged = 11,       // bool
};

} // namespace kvl::core::messages::track
