#pragma once

#include <cstdint>

namespace engine {

class EngineNode;

// The event types of the event port kinds. Every event begins with its time: the frame offset
// inside the slice in 24.8 fixed point (frame × 256). carriedEventTime marks the value of a
// discrete parameter carried over from before the slice; it compares lower than every time of the
// slice. The sizes are fixed: event data is copied as raw bytes between buffers.

inline constexpr std::int32_t carriedEventTime = INT32_MIN; // 0x80000000

// A trigger: time only.
struct Event
{
    std::int32_t time;
};

struct BoolEvent
{
    std::int32_t time;
    bool value;
};

struct IntEvent
{
    std::int32_t time;
    std::int32_t value;
};

struct FloatEvent
{
    std::int32_t time;
    float value;
};

// One short MIDI message: status | data1 << 8 | data2 << 16.
struct MidiEvent
{
    std::int32_t time;
    std::uint32_t message;
};

// Kind 0 note on and 1 note off (velocity in value); 2 to 6 and 8 per-note expression changes
// whose five fields describe a ramp; 7 a raw MIDI message passed through (its word in value).
struct NoteEvent
{
    std::int32_t time;
    std::int32_t kind;
    std::int32_t key;
    float value;
    float to;
    float position;
    float rate;
    float curve;
};

struct NoteTriggerEvent
{
    std::int32_t time;
    std::uint8_t gate; // 1 on, 0 off
    std::uint8_t key;
    std::uint8_t velocity; // 0 to 127
    std::uint8_t reserved;
};

template <typename T, int N> struct ArrayEvent
{
    std::int32_t time;
    T values[N];
};

// Normalised second-order coefficients (a0 = 1), ramped over rampFrames.
struct BiquadEvent
{
    std::int32_t time;
    std::int32_t rampFrames;
    double a1;
    double a2;
    double b0;
    double b1;
    double b2;
};

template <typename T> struct AutomationEvent
{
    std::int32_t time;
    T value;
    bool automationActive;
};

template <typename T> struct InterpolatedAutomationEvent
{
    std::int32_t time;
    T startValue;
    bool automationActive;
    T endValue;
    T phase;
    T phasePerBeat;
    T curve;
};

// A clip launch or sequencing event; target is a clip event node, a launcher slot node or a
// timeline node.
struct ClipEvent
{
    std::int32_t time;
    double position; // beats
    EngineNode* target;
    std::int32_t kind;
    bool arrangement;
};

// The note record of the note sequencer.
struct SequencerNoteEvent
{
    std::int32_t time;
    std::int32_t kind; // 0 note on, 1 note off, 9 an empty deferred record
    std::int32_t key;
    float velocity;
    std::uint64_t reserved[2];
    double position; // beats into the note where playback begins
    bool isAudio;
    bool fade;
    double duration; // beats
    EngineNode* event;
    bool tied;
};

template <typename T> struct PointerEvent
{
    std::int32_t time;
    T* pointer;
};

static_assert(sizeof(Event) == 4 && sizeof(FloatEvent) == 8 && sizeof(ArrayEvent<float, 2>) == 12);
static_assert(sizeof(MidiEvent) == 8 && sizeof(NoteEvent) == 32 && sizeof(IntEvent) == 8);
static_assert(sizeof(NoteTriggerEvent) == 8 && sizeof(ArrayEvent<double, 2>) == 24);
static_assert(sizeof(ArrayEvent<double, 5>) == 48 && sizeof(InterpolatedAutomationEvent<double>) == 56);
static_assert(sizeof(AutomationEvent<int>) == 12 && sizeof(AutomationEvent<bool>) == 8);
static_assert(sizeof(ClipEvent) == 32 && sizeof(SequencerNoteEvent) == 72 && sizeof(BoolEvent) == 8);
static_assert(sizeof(BiquadEvent) == 48 && sizeof(PointerEvent<void>) == 16);

} // namespace engine
