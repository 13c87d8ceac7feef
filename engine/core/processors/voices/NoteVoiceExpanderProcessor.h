#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/Event.h"
#include "engine/core/processors/expression/ValueRamp.h"
#include "engine/core/processors/voices/PolyphonicProcessors.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace engine {

// Turns one note stream into per-voice control signals of a polyphonic instrument: which voice
// plays which note (a free voice first, then round-robin stealing), re-pressed keys, the sustain
// pedal, mono and legato play, glide of pitch and velocity, per-note expressions and channel
// pressure. Subclasses connect the allocation to their voices through three hooks.
//
// Inports: 0 note events; 1 mono, 2 glide only when notes overlap, 4 legato (discrete booleans,
// read when they changed in the slice); 3 glide time in seconds (audio, first sample; 1 ms when
// unconnected or shorter). Per voice (output j of voice v at position v + j x voice count):
// 0 gate events; 1 pitch in semitones (key, glide and pitch expression); 2 velocity (0..1);
// 3 the kind-3 expression cubed; 4 and 5 the kind-4 and kind-5 expressions; 6 pressure (the note's,
// or the channel pressure when it has none); 7 pitch offset (output 1 minus the voice's key).
// A record without these ports is refused at creation (std::invalid_argument).
//
// Everything is preallocated: 128 note records, the voices, the list of active notes. A note-on
// that finds every record in use is dropped and counted; note events with keys outside 0..127 are
// dropped. Runs on the thread that runs the owning node.
//
// Outputs 2 to 7 that nothing reads (`unread`, bit j for output j) are built with outports of one
// frame and written into one scratch buffer instead, so that the voices' state moves exactly as
// with their rooms; takeOutputRooms gives such an output its rooms when something first reads it.
class NoteVoiceExpanderProcessor : public PolyphonicExpanderProcessor
{
public:
    static constexpr std::int32_t noteRecordCount = 128;
    static constexpr std::int32_t outputsPerVoice = 8;

    struct NoteVoice;

    struct NoteRecord
    {
        // The ramp of an expression kind, 2 to 6.
        ValueRamp& ramp(std::int32_t kind) noexcept { return ramps[std::size_t(kind - 2)]; }

        NoteEvent event{};
        NoteVoice* voice = nullptr;
        bool inUse = false;
        std::array<ValueRamp, 5> ramps{};
    };

    struct NoteVoice
    {
        // Adds the gliding pitch to the buffer's values, frame by frame while it moves.
        void glidePitch(AudioBuffer& buffer, std::int32_t frames, float step) noexcept;
        // The gliding velocity into the buffer; a constant once it stands.
        void glideVelocity(AudioBuffer& buffer, std::int32_t frames, float step) noexcept;

        std::int32_t index = 0;
        std::int32_t key = 0;
        bool active = false;
        float pitch = 0;
        float targetPitch = 0;
        float pitchDistance = 0;
        float velocity = 0;
        float targetVelocity = 0;
        float velocityDistance = 0;
        float heldPitchExpression = 0;
        NoteRecord* note = nullptr;
        // The constants detachNote last froze into outputs 3 to 6.
        std::array<float, 4> frozen{};
        // The outputs hold constants that the next slice would write again unchanged: nothing of the
        // voice moved or waited when they were written, and nothing has changed it since.
        bool settled = false;
    };

    // The outputs that may be built without their rooms: 2 to 7.
    static constexpr std::uint32_t roomlessOutputs = 0xFCu;

    NoteVoiceExpanderProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters, std::uint32_t unread = 0);

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
    // Every note and voice forgotten, the pedal up: as built (the voices' outputs are written
    // again in the next slice).
    void reset() noexcept override;

    // The outputs still without their rooms (bit j for output j).
    std::uint32_t unreadOutputs() const noexcept { return unread_; }
    // Output `output`, built without its rooms, takes rooms[v] (one channel, at least the slice's
    // frames) as voice v's and gives back the room it had in its place; from then on it is written
    // like the others and holds what it would hold had it had its rooms from the start (a voice
    // with a note writes it in the next slice, one without gets its last values now). False, and
    // nothing taken, when the output has its rooms or `count` is not the voice count. The thread
    // that runs the owning node, or the model thread while unreachable; allocates nothing.
    bool takeOutputRooms(std::int32_t output, AudioBuffer::Ptr* rooms, std::int32_t count) noexcept;

    const NoteVoice& voice(std::int32_t index) const noexcept { return voices_[std::size_t(index)]; }
    std::int32_t activeNoteCount() const noexcept { return std::int32_t(activeNotes_.size()); }
    std::int32_t notesInUse() const noexcept;
    std::uint32_t droppedNotes() const noexcept { return droppedNotes_; }
    const std::bitset<128>& heldKeys() const noexcept { return held_; }
    const std::bitset<128>& sustainedKeys() const noexcept { return sustained_; }
    bool isMono() const noexcept { return mono_; }
    bool isLegato() const noexcept { return legato_; }

protected:
    // A voice has been given a new note.
    virtual void voiceStarted(std::int32_t) {}
    // The voice must enter its release; the event carries the time.
    virtual void voiceStopped(const NoteEvent& event, std::int32_t voice) = 0;
    // Whether the voice's components still sound.
    virtual bool isVoiceSounding(std::int32_t voice) = 0;

private:
    void readFlags(const BlockContext& context);
    void noteOn(const NoteEvent& event);
    void noteOff(const NoteEvent& event);
    void expression(const NoteEvent& event);
    bool startNote(const NoteEvent& event);
    void releaseNote(const NoteEvent& event);
    NoteVoice& chooseVoice(std::int32_t time, std::int32_t key, bool& overlapping);
    void stopAllVoices(const NoteEvent& event);
    void applyController(const NoteEvent& event);
    void releaseSustainedKeys(std::int32_t time);
    void detachNote(NoteVoice& voice, NoteRecord& note, bool freeze);
    void glideTo(NoteVoice& voice, NoteRecord& note, bool glide);
    NoteRecord* findActiveNote(std::int32_t key) noexcept;
    void pushGate(NoteVoice& voice, std::int32_t time, bool on, std::int32_t key, float velocity);
    void renderVoice(NoteVoice& voice, const BlockContext& context);
    // Whether the voice's outputs come out constant and the same slice after slice: its note's
    // ramps stand with nothing pending and neither pitch nor velocity glides.
    static bool isStanding(const NoteVoice& voice) noexcept;
    AudioBuffer& output(std::int32_t output, const NoteVoice& voice) noexcept;

    std::array<NoteRecord, noteRecordCount> records_{};
    std::bitset<128> held_;
    std::bitset<128> sustained_;
    std::vector<NoteRecord*> activeNotes_;
    std::vector<NoteVoice> voices_;
    // The audio buffers of outputs 1 to 7 of each voice, at voice x 8 + output (the ports own them,
    // or the scratch stands in).
    std::vector<AudioBuffer*> buffers_;
    AudioBuffer::Ptr scratch_; // written for the outputs without rooms, never read by others
    std::uint32_t unread_ = 0;
    NoteVoice* lastVoice_ = nullptr;
    float lastKey_ = -1.0f;
    bool mono_ = false;
    bool legato_ = false;
    bool glideOnlyWhenOverlapping_ = false;
    bool noGlide_ = true;
    bool pedalDown_ = false;
    float channelPressure_ = 0;
    float step_ = 0;
    std::uint32_t droppedNotes_ = 0;
};

// The 0..127 byte of a velocity: truncated, clamped (NaN gives 0).
std::uint8_t velocityByte(float velocity) noexcept;

} // namespace engine
