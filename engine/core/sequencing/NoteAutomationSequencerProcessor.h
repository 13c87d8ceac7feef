#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/sequencing/AutomationSegments.h"
#include "engine/core/sequencing/EventSequencer.h"

#include <cstdint>
#include <memory>

namespace engine {

// Plays one expression of the note a voice plays: at the note's start it sends the expression's
// value in effect at the note's position (a note without that expression timeline gets the neutral
// value once), then every point of the expression timeline at its frame while the note plays, as
// note expression events (NoteEvent kind 2 + expression, single-precision fields). The note's end
// sends nothing: the expression keeps its value until the voice's next note. There is no loop and
// no play position.
//
// Ports: inport 0 the voice's note records (kind 0 starts following a note, 1 ends; other kinds
// are ignored); outport 0 note events (port kind 7). Built on the model thread with the voice;
// processed on the audio thread inside the voice's processing.
class NoteAutomationSequencerProcessor final
    : public EventSequencer<NoteAutomationSequencerProcessor, SequencerNoteEvent, PlayingEvent, 4>
{
public:
    static constexpr std::int32_t outportCapacity = 32;
    enum Expression : std::int32_t { transpose = 0, volume = 1, pan = 2, timbre = 3, pressure = 4 };

    explicit NoteAutomationSequencerProcessor(const ProcessorCreationRecord& record = {},
                                              const ProcessorCreationParameters& parameters = {});
    // Without a room of its own and without an outport: shareRoom names the room its events go to
    // (outportCapacity events) before it first runs. The sequencers of one expression of a lane's
    // voices share one room, since the voices run one after the other and each one's events are
    // taken out before the next one runs.
    struct SharedRoom
    {
    };
    explicit NoteAutomationSequencerProcessor(SharedRoom) noexcept {}
    void shareRoom(EventBuffer<NoteEvent>& room) noexcept { events_ = &room; }

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? output_.get() : nullptr; }
    std::int32_t outportCount() override { return 1; }

    // The expression played (0 to 4), set once right after construction.
    void setExpression(std::int32_t expression) noexcept { expression_ = expression; }
    std::int32_t expression() const noexcept { return expression_; }
    // The value sent for a note without this expression's timeline: 1 for volume, else 0.
    float neutralValue() const noexcept { return expression_ == volume ? 1.0f : 0.0f; }
    // The key of the note followed; -1 when none.
    std::int32_t key() const noexcept { return key_; }
    const EventBuffer<NoteEvent>& events() const noexcept { return *events_; }

    // Hooks of the walk.
    void beginSlice() { events_->clear(); }
    void checkSlice() {}
    void handleInput(const SequencerNoteEvent& event);
    void startIfIdle(std::int32_t time, SequencedEvent*, double) { emitPoint(time, eventIndex()); }
    void emitSounding(std::int32_t time, SequencedEvent*, double) { emitPoint(time, eventIndex()); }
    void playbackStarted(std::int32_t time) { emitCurrentValue(time); }
    void resynchronised() { emitCurrentValue(0); }
    void emitStart(std::int32_t, SequencedEvent*, double) {}
    // Never reached: no records are kept.
    void emitStop(std::int32_t, const PlayingEvent&) {}

private:
    void push(std::int32_t time, const AutomationSegment& segment);
    void emitPoint(std::int32_t time, std::int32_t k);
    void emitCurrentValue(std::int32_t time);
    void detach(std::int32_t time);

    std::unique_ptr<EventOutport> output_; // none while it writes into a shared room
    EventBuffer<NoteEvent>* events_ = nullptr;
    std::int32_t key_ = -1;
    std::int32_t expression_ = 0;
};

} // namespace engine
