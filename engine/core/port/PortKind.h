#pragma once

#include <cstdint>

namespace engine {

// The kind of every port of the engine, an int32 code that also travels in creation records:
// audio with 1, 2 or 4 channels, one event port kind per event type, the discrete parameters, and
// "no port". The comment of each event kind names its event type (Event.h).
enum class PortKind : std::int32_t {
    audioMono = 0,
    audioStereo = 1,
    audioQuad = 2,
    trigger = 3,                 // Event
    floatValue = 4,              // FloatEvent
    floatPair = 5,               // ArrayEvent<float, 2>
    midi = 6,                    // MidiEvent
    note = 7,                    // NoteEvent
    intValue = 8,                // IntEvent
    noteTrigger = 9,             // NoteTriggerEvent
    doublePair = 10,             // ArrayEvent<double, 2>
    doubleFive = 11,             // ArrayEvent<double, 5>
    interpolatedAutomation = 12, // InterpolatedAutomationEvent<double>
    intAutomation = 13,          // AutomationEvent<int>
    boolAutomation = 14,         // AutomationEvent<bool>
    clip = 15,                   // ClipEvent
    clipLane = 16,               // ClipEvent
    sequencerNote = 17,          // SequencerNoteEvent
    intParameter = 18,           // IntEvent
    boolParameter = 19,          // BoolEvent
    biquadParameter = 20,        // BiquadEvent
    pointerParameter = 21,       // PointerEvent<void>
    none = 22,
    // The inputs of panel-only placeholder nodes: nothing is connected to them, as to "no port".
    panelOnly = 23,
};

// Whether a port of this kind has no engine port: "no port" and the panel-only inputs.
constexpr bool isNoPort(PortKind kind) noexcept
{
    return kind == PortKind::none || kind == PortKind::panelOnly;
}

constexpr bool isAudioKind(PortKind kind) noexcept
{
    return kind >= PortKind::audioMono && kind <= PortKind::audioQuad;
}

constexpr bool isEventKind(PortKind kind) noexcept
{
    return kind >= PortKind::trigger && kind <= PortKind::sequencerNote;
}

constexpr bool isDiscreteParameterKind(PortKind kind) noexcept
{
    return kind >= PortKind::intParameter && kind <= PortKind::pointerParameter;
}

// 1, 2 or 4 for the audio kinds, 0 for every other kind.
constexpr std::int32_t audioChannels(PortKind kind) noexcept
{
    return isAudioKind(kind) ? 1 << static_cast<std::int32_t>(kind) : 0;
}

} // namespace engine
