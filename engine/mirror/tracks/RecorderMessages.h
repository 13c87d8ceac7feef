#pragma once
// What a track recorder and its node say to each other: the one message the model side posts, and
// the actions that the node posts back to the model thread (with their arguments, in order; "node"
// is the engine node of a model object, "mode" the recording mode's enumeration value as a pointer).

#include <cstdint>

namespace kvl::core::messages::recorder {

constexpr std::int32_t fileNameProvider = 45; // node of the provider, or null

enum Action : std::int32_t {
    recordingStarts = 0,       // double position
    recordingEnds = 1,         // double position
    instrumentClipStarts = 2,  // double position
    instrumentClipEnds = 3,    // double position
    audioFileStarts = 4,       // int32 file id, node provider, int32 number, int32 rate, int32 channels
    audioFileEnds = 5,         // none
    audioClipStarts = 6,       // int32 note id, double position, int32 file id, double beats, int64 sample
    warpMarker = 7,            // double beats into the file, int64 sample time
    audioClipEnds = 8,         // int32 note id, double position, double beats, int32 length
    arrangementExtends = 9,    // double arrangement end
    instrumentSlotStarts = 10, // double position, node slot
    instrumentSlotEnds = 11,   // double slot position
    audioSlotStarts =
        12, // int32 note id, double position, node slot, int32 file id, double beats, int64 sample
    audioSlotEnds = 13,  // int32 note id, double slot position, double beats, int32 length
    slotLength = 14,     // double slot position
    noteOn = 15,         // mode, double position, int32 note id, int32 key, float velocity
    noteOff = 16,        // mode, double length, int32 key, float release velocity
    heldNoteLength = 17, // mode, int32 key, double length so far
    transpose = 20,      // 20 to 24: mode, double beats since the note on, int32 key, float value
    gain = 21,
    pan = 22,
    timbre = 23,
    pressure = 24,
    launcherAutomationPoint = 25, // node value atom, double clip position, double value
    launcherMidi = 26, // double clip position, int32 MIDI message (status | data1 << 8 | data2 << 16)
    launcherAutomationEnds = 27,      // node value atom, double clip position
    launcherOnArrangementStarts = 28, // double position, node clip, double offset into the clip
    launcherOnArrangementEnds = 29,   // double position
    overdubStarts = 30,               // double clip position, node clip
    overdubEnds = 31,                 // double clip position
    launcherAutomationStarts = 32,    // double clip position, node clip
    launcherAutomationStops = 33,     // double clip position
    launcherAutomationExtends = 34,   // double clip position
    launcherOnArrangementEnd = 35,    // double position
    clearRange = 36,                  // double start, double end
    trackAutomationBegins = 38,       // double position
    trackParameterStarts = 39,        // node value atom, double previous value
    clipParameterStarts = 40,         // node value atom, double previous value
    trackAutomationEnds = 41,         // double position
    trackAutomationExtends = 42,      // double position
    trackAutomationPoint = 43,        // node value atom, double position, double value
    trackParameterEnds = 44,          // node value atom, double position
};

} // namespace kvl::core::messages::recorder
