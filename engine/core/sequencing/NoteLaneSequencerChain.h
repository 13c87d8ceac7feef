#pragma once

#include "engine/core/graph/EngineNode.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/SwappableEventOutport.h"
#include "engine/core/sequencing/NoteAutomationSequencerProcessor.h"
#include "engine/core/sequencing/NoteSequencerProcessor.h"
#include "engine/core/sequencing/NoteSequencerVoiceContainer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

// The rooms of the expression events of one lane's instrument voices, one an expression, shared by
// all its voices: the voices run one after the other and the lane takes a voice's events out right
// after the voice ran.
struct InstrumentExpressionRooms
{
    static constexpr std::int32_t capacity = NoteAutomationSequencerProcessor::outportCapacity;

    std::array<EventOutport, 5> rooms{
        EventOutport{PortKind::note, capacity}, EventOutport{PortKind::note, capacity},
        EventOutport{PortKind::note, capacity}, EventOutport{PortKind::note, capacity},
        EventOutport{PortKind::note, capacity}};
};

// A voice of instrument notes: its note records feed five note automation sequencers (transpose,
// volume, pan, timbre, pressure), whose events go to the instrument. The sequencers write into the
// lane's shared rooms.
struct InstrumentNoteSequencerVoice
{
    static constexpr bool releasesOnNoteOff = true;
    static constexpr std::int32_t expressions = 5;
    using Sequencer = NoteAutomationSequencerProcessor;

    void setUp(std::int32_t noteCapacity, InstrumentExpressionRooms* rooms);
    void play(const SequencerNoteEvent& note, const BlockContext&) noexcept { noteBuffer->push(note); }
    void stealNoteOff(const SequencerNoteEvent& note, std::int32_t oldKey, const BlockContext&) noexcept;
    void process(const BlockContext& context) noexcept;

    NoteVoiceState state;
    std::unique_ptr<EventOutport> notes;
    EventBuffer<SequencerNoteEvent>* noteBuffer = nullptr;
    std::array<Sequencer, expressions> automation{
        Sequencer(Sequencer::SharedRoom{}), Sequencer(Sequencer::SharedRoom{}),
        Sequencer(Sequencer::SharedRoom{}), Sequencer(Sequencer::SharedRoom{}),
        Sequencer(Sequencer::SharedRoom{})};
};

// A voice of audio notes: its note records start and stop its audio player and feed three note
// automation sequencers (transpose, volume, pan), whose events reach the player with the notes.
struct AudioNoteSequencerVoice
{
    static constexpr bool releasesOnNoteOff = false;
    static constexpr std::int32_t expressions = 3;

    // The player works in `work`, which every audio voice of the lane shares (they run one after
    // the other on the lane's thread).
    void setUp(std::int32_t noteCapacity, const ProcessorCreationRecord& playerRecord,
               const std::shared_ptr<AudioPlayerProcessor::Work>& work);
    void play(const SequencerNoteEvent& note, const BlockContext& context) noexcept;
    void stealNoteOff(const SequencerNoteEvent& note, std::int32_t oldKey,
                      const BlockContext& context) noexcept;
    void process(const BlockContext& context) noexcept;
    AudioPlayerProcessor& player() noexcept { return *audioPlayer; }

    NoteVoiceState state;
    std::unique_ptr<EventOutport> notes;
    EventBuffer<SequencerNoteEvent>* noteBuffer = nullptr;
    std::array<NoteAutomationSequencerProcessor, expressions> automation;
    std::unique_ptr<EventOutport> playerNotes;
    EventBuffer<NoteEvent>* playerNoteBuffer = nullptr;
    std::unique_ptr<AudioPlayerProcessor> audioPlayer;
};

// The voices of one note lane and the rooms they and the lane play into: about 1 MB, which a lane
// without clips does without. Made on the model thread (NoteLaneSequencerChain::makeVoices) and
// handed to the lane before its first clip can reach it (swapVoices).
struct NoteLaneVoices
{
    static constexpr std::int32_t instrumentVoiceCount = 128;
    static constexpr std::int32_t audioVoiceCount = 8;
    static constexpr std::int32_t voiceNoteCapacity = 32;
    // Room for the instrument's events of one slice: the notes and the expressions of every voice.
    static constexpr std::int32_t instrumentEventCapacity = 2048;

    explicit NoteLaneVoices(const ProcessorCreationRecord& playerRecord);
    NoteLaneVoices(const NoteLaneVoices&) = delete;
    NoteLaneVoices& operator=(const NoteLaneVoices&) = delete;

    // The lane's notes of a slice, split into instrument and audio notes.
    EventBuffer<SequencerNoteEvent> instrumentNotes{NoteSequencerProcessor::noteCapacity};
    EventBuffer<SequencerNoteEvent> audioNotes{NoteSequencerProcessor::noteCapacity};
    // The rooms of the lane's sequencer notes and instrument events that the lane is not writing
    // into: these voices' own until the lane takes them, then the ones the lane wrote into before.
    std::unique_ptr<EventBufferBase> spareSequencerRoom;
    std::unique_ptr<EventBufferBase> spareInstrumentRoom;
    InstrumentExpressionRooms expressionRooms;
    NoteSequencerVoiceContainer<InstrumentNoteSequencerVoice, instrumentVoiceCount> instrumentVoices;
    std::shared_ptr<AudioPlayerProcessor::Work> playerWork;
    NoteSequencerVoiceContainer<AudioNoteSequencerVoice, audioVoiceCount> audioVoices;
};

// Plays the note clips of one track: a note sequencer fed by the track's clip sequencer, its notes
// split into instrument and audio notes, every sounding note given a voice (128 instrument voices,
// 8 audio voices, stealing past that), each voice playing its note's expression automation and,
// for audio notes, the sample through an audio player.
//
// Ports: inport 0 the clip sequencer's outport 0 (clip events); outport 0 the summed stereo audio
// of the audio notes (silence while no audio voice is in use), outport 1 the instrument's note
// events: the note ons and offs (those tied across a loop seam left out, since the note goes on)
// and the expression events of the voices, in time order.
//
// The track node makes the chain on the model thread with the engine's format, connects inport 0,
// routes the two outports and calls the process function once per slice on the audio thread,
// where nothing is allocated. Room for events comes with the voices, enough for every key to start
// and end in one slice; events past it are dropped and counted by the buffers. The voices come
// with the chain, or (withVoices false) later from the model thread, ahead of the lane's first
// clip; until then the sequencer's notes and the instrument's outport hold rooms of one event,
// and notes the sequencer plays are dropped and counted (notesWithoutVoices, and by its room).
class NoteLaneSequencerChain final : public EngineNode
{
public:
    static constexpr std::int32_t instrumentVoiceCount = NoteLaneVoices::instrumentVoiceCount;
    static constexpr std::int32_t audioVoiceCount = NoteLaneVoices::audioVoiceCount;
    static constexpr std::int32_t noteCapacity = NoteSequencerProcessor::noteCapacity;
    static constexpr std::int32_t instrumentEventCapacity = NoteLaneVoices::instrumentEventCapacity;
    static constexpr std::int32_t voiceNoteCapacity = NoteLaneVoices::voiceNoteCapacity;

    explicit NoteLaneSequencerChain(ProcessingFormat format = {}, bool withVoices = true);
    ~NoteLaneSequencerChain() override;

    const Outport* getOutport(std::int32_t port) override;
    // Index 0 connects the sequencer's inport.
    void connectInport(std::int32_t port, const Outport* outport) override;
    void applyAttribute(std::int32_t, Arguments*) override {}
    ProcessFunction getProcessFunction() override
    {
        return ProcessFunction::of<&NoteLaneSequencerChain::process>(this);
    }

    void process(const BlockContext& context) noexcept;
    // The lane's track was removed: every audio player stops and lets go of its note, so that the
    // chain, deleted on the model thread once the audio thread has let go of it, touches no note
    // that a player of another lane (a shared timeline) links into or out of meanwhile. Audio
    // thread.
    void letNotesGo() noexcept;

    // The lane's voices, made for this chain (model thread).
    std::unique_ptr<NoteLaneVoices> makeVoices() const;
    // Takes `voices` as the lane's, with the rooms for the sequencer's notes and the instrument's
    // events they bring, and gives back the ones it had (none at first). Audio thread, or the
    // model thread while the chain is not reachable; allocates and frees nothing.
    std::unique_ptr<NoteLaneVoices> swapVoices(std::unique_ptr<NoteLaneVoices> voices) noexcept;
    bool hasVoices() const noexcept { return voices_ != nullptr; }
    std::uint32_t notesWithoutVoices() const noexcept { return notesWithoutVoices_; }

    NoteSequencerProcessor& sequencer() noexcept { return *sequencer_; }
    // Only while the chain has its voices.
    NoteSequencerVoiceContainer<InstrumentNoteSequencerVoice, instrumentVoiceCount>&
    instrumentVoices() noexcept
    {
        return voices_->instrumentVoices;
    }
    NoteSequencerVoiceContainer<AudioNoteSequencerVoice, audioVoiceCount>& audioVoices() noexcept
    {
        return voices_->audioVoices;
    }
    const EventBuffer<NoteEvent>& instrumentEvents() const noexcept { return *instrumentEvents_; }
    // The loop restarts of the note sequencer (its outport 1), for the track recorder.
    const Outport* loopRestartOutport() noexcept { return sequencer_->getOutport(1); }

private:
    void split();
    // The instrument's notes of the slice (those tied across a loop seam left out), then each
    // instrument voice's expression events as the voice runs.
    void runInstrumentVoices(const BlockContext& context) noexcept;
    void mixAudio(const BlockContext& context) noexcept;

    std::unique_ptr<NoteSequencerProcessor> sequencer_;
    ProcessFunction sequencerFunction_;
    ProcessorCreationRecord playerRecord_;
    std::unique_ptr<NoteLaneVoices> voices_;
    std::uint32_t notesWithoutVoices_ = 0;
    SwappableEventOutport instrumentOutput_{PortKind::note, 1};
    EventBuffer<NoteEvent>* instrumentEvents_;
    AudioOutport mix_;
    VirtualAudioOutport audioOutput_;
};

} // namespace engine
