/*
 * Turns the sequencer's notes of one slice into a time-ordered instrument event stream and one
 * stereo output. Notes are split by isAudio, and each half is dispatched to its voices before
 * those voices run; mixing comes last because it reads what the audio players have just produced.
 * Each voice gathers records in its own note buffer and clears it after running. split and
 * runInstrumentVoices use voices_ without a check, so process calls them only when voices are
 * present.
 */
#include "engine/core/sequencing/NoteLaneSequencerChain.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/core/sequencing/SequencedNote.h"

#include <algorithm>

namespace engine {

namespace {

NoteEvent noteEventOf(const SequencerNoteEvent& note)
{
    // The record's time, kind, key and velocity, and its two reserved words (zero) as the rest.
    return {note.time, note.kind, note.key, note.velocity, 0, 0, 0, 0};
}

template <typename Voice> void runAutomation(Voice& voice, const BlockContext& context) noexcept
{
    for (NoteAutomationSequencerProcessor& sequencer : voice.automation)
        sequencer.process(context);
}

template <typename Voice> void setUpNotes(Voice& voice, std::int32_t noteCapacity)
{
    voice.notes = std::make_unique<EventOutport>(PortKind::sequencerNote, noteCapacity);
    voice.noteBuffer = &voice.notes->template writable<SequencerNoteEvent>();
    // The array index is the expression number, so an audio voice with 3 sequencers covers
    // transpose, volume and pan. All of them read the same note outport.
    for (std::int32_t e = 0; e < Voice::expressions; ++e) {
        voice.automation[std::size_t(e)].setExpression(e);
        voice.automation[std::size_t(e)].connectInport(0, voice.notes.get());
    }
}

ProcessorCreationRecord playerRecordFor(ProcessingFormat format)
{
    ProcessorCreationRecord record;
    makeCreationRecord(record, &ProcessorCreatorSingleton<AudioPlayerProcessor>::instance(),
                       {PortKind::note, PortKind::doublePair}, {PortKind::audioStereo}, 0, format);
    return record;
}

} // namespace

void InstrumentNoteSequencerVoice::setUp(std::int32_t noteCapacity, InstrumentExpressionRooms* rooms)
{
    static_assert(std::tuple_size_v<decltype(rooms->rooms)> == expressions);
    // Sequencers built with SharedRoom start with a null event pointer, so each needs its room
    // before the first process call. The assertion keeps the number of rooms equal to the number
    // of sequencers.
    for (std::size_t e = 0; e < automation.size(); ++e)
        automation[e].shareRoom(rooms->rooms[e].writable<NoteEvent>());
    setUpNotes(*this, noteCapacity);
}

void InstrumentNoteSequencerVoice::stealNoteOff(const SequencerNoteEvent& note, std::int32_t oldKey,
                                                const BlockContext&) noexcept
{
    // The note off ends the old key at the moment the new note arrives, so it takes the new note's
    // time and velocity. It goes only to this voice's sequencers, not to the instrument's events.
    SequencerNoteEvent off{};
    off.time = note.time;
    off.kind = 1;
    off.key = oldKey;
    off.velocity = note.velocity;
    noteBuffer->push(off);
}

void InstrumentNoteSequencerVoice::process(const BlockContext& context) noexcept
{
    runAutomation(*this, context);
    // Cleared only after the sequencers have read it; records left here would be handled again in
    // the next slice.
    noteBuffer->clear();
}

void AudioNoteSequencerVoice::setUp(std::int32_t noteCapacity, const ProcessorCreationRecord& playerRecord,
                                    const std::shared_ptr<AudioPlayerProcessor::Work>& work)
{
    setUpNotes(*this, noteCapacity);
    // Room for the notes plus the events of each expression: with a capacity of 32 and 3
    // expressions this is 128, and each sequencer's own outport holds 32.
    playerNotes = std::make_unique<EventOutport>(PortKind::note, noteCapacity * (1 + expressions));
    playerNoteBuffer = &playerNotes->writable<NoteEvent>();
    audioPlayer = std::make_unique<AudioPlayerProcessor>(playerRecord, ProcessorCreationParameters{}, work);
    audioPlayer->connectInport(0, playerNotes.get());
}

void AudioNoteSequencerVoice::play(const SequencerNoteEvent& note, const BlockContext& context) noexcept
{
    // A record with an event is a start, one without is a stop. A start whose event has no audio
    // source leaves the player alone, yet the record still reaches the automation below.
    if (note.event) {
        const auto* sequenced = dynamic_cast<const SequencedNote*>(note.event);
        if (const AudioNoteSource* source = sequenced ? sequenced->audioSource() : nullptr) {
            // An unwarped note plays by seconds.
            const bool bySeconds = source->warpMode() == AudioNoteSource::raw;
            // Beats become seconds at the current tempo: position 2 at 120 bpm is 1 second. A
            // tempo of zero or less starts from the beginning instead of dividing by it.
            const double offset =
                bySeconds ? (context.tempo > 0 ? note.position * 60 / context.tempo : 0.0) : note.position;
            audioPlayer->start(note.time, note.fade, *source, offset);
        }
    } else {
        audioPlayer->queueStop(note.time, note.fade);
    }
    noteBuffer->push(note);
}

void AudioNoteSequencerVoice::stealNoteOff(const SequencerNoteEvent& note, std::int32_t oldKey,
                                           const BlockContext& context) noexcept
{
    SequencerNoteEvent off{};
    off.time = note.time;
    off.kind = 1;
    off.key = oldKey;
    off.velocity = note.velocity;
    off.isAudio = true;
    // Since off has no event, play queues a stop on the player and also passes the record to the
    // automation sequencers.
    play(off, context);
}

void AudioNoteSequencerVoice::process(const BlockContext& context) noexcept
{
    // The automation runs first because its events of this slice are merged with the notes below,
    // and the player reads the merged, sorted buffer.
    runAutomation(*this, context);
    playerNoteBuffer->clear();
    for (const SequencerNoteEvent& note : *noteBuffer)
        playerNoteBuffer->push(noteEventOf(note));
    for (const NoteAutomationSequencerProcessor& sequencer : automation)
        for (const NoteEvent& event : sequencer.events())
            playerNoteBuffer->push(event);
    sortNotesByTime(*playerNoteBuffer);
    audioPlayer->process(context);
    noteBuffer->clear();
    // A released voice stays in use while its player still sounds, so that a fade can run out
    // before the voice is marked finished.
    if (!state.held && !audioPlayer->isSounding())
        state.finished = true;
}

// The voice containers take the expression rooms and the player work, so both must stay declared
// ahead of the containers in the struct: members are initialised in declaration order.
NoteLaneVoices::NoteLaneVoices(const ProcessorCreationRecord& playerRecord)
    : spareSequencerRoom(
          EventBufferBase::create(PortKind::sequencerNote, NoteSequencerProcessor::noteCapacity)),
      spareInstrumentRoom(EventBufferBase::create(PortKind::note, instrumentEventCapacity)),
      instrumentVoices(voiceNoteCapacity, &expressionRooms),
      playerWork(std::make_shared<AudioPlayerProcessor::Work>()),
      audioVoices(voiceNoteCapacity, playerRecord, playerWork)
{
}

NoteLaneSequencerChain::NoteLaneSequencerChain(ProcessingFormat format, bool withVoices)
    : sequencer_(std::make_unique<NoteSequencerProcessor>(NoteSequencerProcessor::RoomLater{})),
      playerRecord_(playerRecordFor(format)), instrumentEvents_(&instrumentOutput_.writable<NoteEvent>()),
      mix_(format.blockSize, 2)
{
    if (withVoices)
        swapVoices(makeVoices());
    sequencerFunction_ = sequencer_->getProcessFunction();
    audioOutput_.setLink(&silentStereoOutport());
}

std::unique_ptr<NoteLaneVoices> NoteLaneSequencerChain::makeVoices() const
{
    return std::make_unique<NoteLaneVoices>(playerRecord_);
}

NoteLaneSequencerChain::~NoteLaneSequencerChain() = default;

std::unique_ptr<NoteLaneVoices>
NoteLaneSequencerChain::swapVoices(std::unique_ptr<NoteLaneVoices> voices) noexcept
{
    // The lane writes into the rooms the voices bring; the ones it wrote into stay with them and
    // go where they go.
    if (voices) {
        // Each room is exchanged, not copied: the old one lands in the spare pointer of the
        // incoming voices. A null argument skips this, so the chain then keeps writing into its
        // present rooms.
        voices->spareSequencerRoom = sequencer_->swapNoteRoom(std::move(voices->spareSequencerRoom));
        voices->spareInstrumentRoom = instrumentOutput_.swapRoom(std::move(voices->spareInstrumentRoom));
        // The outport now writes into another buffer, so the cached pointer has to be fetched
        // again.
        instrumentEvents_ = &instrumentOutput_.writable<NoteEvent>();
    }
    voices_.swap(voices);
    return voices;
}

const Outport* NoteLaneSequencerChain::getOutport(std::int32_t port)
{
    if (port == 0)
        return &audioOutput_;
    return port == 1 ? &instrumentOutput_ : nullptr;
}

void NoteLaneSequencerChain::connectInport(std::int32_t port, const Outport* outport)
{
    sequencer_->connectInport(port, outport);
    // Fetched again after each connection, since connecting can change whether the sequencer is
    // disabled; process then calls the cached function directly.
    sequencerFunction_ = sequencer_->isDisabled() ? ProcessFunction{} : sequencer_->getProcessFunction();
}

void NoteLaneSequencerChain::split()
{
    auto& instrument = voices_->instrumentNotes;
    auto& audio = voices_->audioNotes;
    instrument.clear();
    audio.clear();
    for (const SequencerNoteEvent& note : sequencer_->notes())
        (note.isAudio ? audio : instrument).push(note);
}

void NoteLaneSequencerChain::runInstrumentVoices(const BlockContext& context) noexcept
{
    EventBuffer<NoteEvent>& out = *instrumentEvents_;
    out.clear();
    // Tied notes are withheld from the instrument only. The voices have already received them
    // through dispatch.
    for (const SequencerNoteEvent& note : voices_->instrumentNotes)
        if (!note.tied)
            out.push(noteEventOf(note));
    // The events must be taken out inside this callback: the next voice's sequencers clear the
    // same shared rooms when their slice begins.
    voices_->instrumentVoices.processVoices(context, [&out](InstrumentNoteSequencerVoice& voice) noexcept {
        for (const NoteAutomationSequencerProcessor& sequencer : voice.automation)
            for (const NoteEvent& event : sequencer.events())
                out.push(event);
    });
    // Notes were pushed first and expressions voice by voice, so times are out of order until this
    // sort.
    sortNotesByTime(out);
}

void NoteLaneSequencerChain::mixAudio(const BlockContext& context) noexcept
{
    // With a single sounding voice its outport is linked straight through and no samples are
    // copied. firstPort is non-null only in that case; first stays set once any voice has
    // delivered a buffer.
    const AudioBuffer* first = nullptr;
    const Outport* firstPort = nullptr;
    AudioBuffer& mix = *mix_.buffer();
    const std::int32_t frames = std::min(context.frames, mix.frames);
    if (voices_)
        voices_->audioVoices.forEachSounding([&](AudioNoteSequencerVoice& voice) {
            const Outport* port = voice.player().getOutport(0);
            const AudioBuffer* buffer = resolvedAudioBuffer(port);
            if (!buffer)
                return;
            if (!first) {
                first = buffer;
                firstPort = port;
                return;
            }
            if (firstPort) { // a second voice: sum from here on in the chain's own buffer
                float* out = mix.data();
                // A constant buffer is read as a single stereo frame, so i & 1 picks its channel:
                // sample 5 is the right channel of frame 2 and reads element 1. This pass
                // overwrites the mix, which clears the previous slice's sum.
                for (std::int32_t i = 0; i < 2 * frames; ++i)
                    out[i] = first->isConstant() ? first->data()[i & 1] : first->data()[i];
                mix.stride = 2;
                firstPort = nullptr;
            }
            float* out = mix.data();
            for (std::int32_t i = 0; i < 2 * frames; ++i)
                out[i] += buffer->isConstant() ? buffer->data()[i & 1] : buffer->data()[i];
        });
    // The link is set anew in each slice, so the output does not stay on a voice that has stopped
    // sounding.
    if (!first)
        audioOutput_.setLink(&silentStereoOutport());
    else
        audioOutput_.setLink(firstPort ? firstPort : &mix_);
}

void NoteLaneSequencerChain::letNotesGo() noexcept
{
    // Every voice, not only those below the high water: a voice freed keeps its player's note
    // until that player's next start or stop. A lane without voices has no player.
    if (!voices_)
        return;
    for (std::int32_t i = 0; i < audioVoiceCount; ++i)
        if (AudioPlayerProcessor* player = voices_->audioVoices.voice(i).audioPlayer.get())
            player->letNoteGo();
}

void NoteLaneSequencerChain::process(const BlockContext& context) noexcept
{
    sequencerFunction_(context);
    if (voices_) {
        split();
        voices_->instrumentVoices.dispatch(voices_->instrumentNotes, context);
        runInstrumentVoices(context);
        voices_->audioVoices.dispatch(voices_->audioNotes, context);
        voices_->audioVoices.processVoices(context);
    } else {
        // Without voices nothing else empties this buffer, and the outport would keep showing
        // events from an earlier slice.
        instrumentEvents_->clear();
        notesWithoutVoices_ += std::uint32_t(sequencer_->notes().count());
    }
    mixAudio(context);
}

} // namespace engine
