#pragma once
// What a track and its node say to each other: the messages the model side posts (with their
// arguments) and the actions the node posts back for the model thread.

#include "engine/mirror/messages/KavelCoreMessages.h"

#include <cstdint>

namespace kvl::core::messages::track {

enum Message : std::int32_t {
    launchClip = 0,             // node clip
    launchClipFromBeatTime = 1, // node clip, double beat time, bool should quantize
    recordIntoSlot = 2,         // node slot
    stopTrack = 3,              // none
    returnToArrangement = 6,    // none
    clearQueuedAction = 7,      // none
    forgetLauncherClip = 15,    // node clip
    compensationLatency = 17,   // int32 frames
    inputDelay = 18,            // TrackNode::inputDelayArguments
    noteOutputDelay = 19,       // TrackNode::noteOutputDelayArguments
    replaceHeld = 20,           // int32 HeldNode, node (or null): TrackNode::replaceHeld
    // active, arm, monitor, autoMonitor, convertPitchBendToPitchExpressions, pitchBendRangeUp and
    // pitchBendRangeDown (an int64): posted by the generated hooks (KavelCoreMessages.h).
};

// The track's related objects whose nodes the track node holds, as replaceHeld names them.
enum HeldNode : std::int32_t {
    timeline = 0,
    matrixSlots = 1,
    trackSource = 2,
    inputSummationPoint = 3,
    noteDestination = 4,
    deviceChain = 5,
    mixer = 6,
    midiParameterContainer = 7,
    previewNotePlayer = 8,
    sourceVuMeter = 9,
    noteObserver = 10,
    preFaderSource = 11,
    postFaderSource = 12,
    postFaderSourceWithDelay = 13,
    postFxNoteSource = 14,
    postFxNoteSourceWithDelay = 15,
    trackRecorder = 16,
    heldNodeCount = 17,
};

enum Action : std::int32_t {
    launchedOrStopped = 4,     // node clip, or null for a stop
    slotRecordStarted = 5,     // none
    returnedToArrangement = 8, // bool false
    monitorChanged = 11,       // bool
};

} // namespace kvl::core::messages::track
