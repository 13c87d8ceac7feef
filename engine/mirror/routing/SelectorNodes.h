#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/SwappableEventOutport.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"
#include "engine/core/processors/expression/MidiNoteState.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/SourceSelectorLine.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class AudioSourceNode;
class NoteSourceNode;
class PreparedSwap;

// The track that owns a source selector: told when the application selects another source, and
// asked how pitch bends of live notes become pitch expressions. Audio thread.
class SourceSelectorOwner
{
public:
    virtual void selectedSourceChanged() = 0;
    virtual engine::PitchBendConversion pitchBendConversion() const noexcept = 0;

protected:
    ~SourceSelectorOwner() = default;
};

// The node of a source selector: the source bus a routing component (or a track) takes its input
// from, delayed by the compensation delay. Audio sources go through a stereo delay line, note
// sources through a note delay; each delay runs only while its kind is selected (and until it has
// flushed). Its users run process once per slice before they read selectedAudioOutport or
// selectedNoteOutport: the delay's outport for a delay above 0, else the source's own.
//
// A selector owned by a track (setOwner) runs nothing for a source inside the graph (the track
// processes that path itself); for a note source it passes the selected notes through the
// pitch-bend expander into its own note outport (expandedNoteOutport), which the track reads.
// Selecting through the selected-source message tells the owner. That outport's room of expandedCapacity
// events comes with the selector when it starts with a note source, else ahead of the batch that first
// selects one (a room of one event until then, where nothing is expanded).
//
// Messages: the selected source's node (none when emptied), the compensation delay with the delay
// line and note queue built for it on the model thread (delayLineFor, noteQueueFor); the ones let
// go travel back in the same message. Constructed on the model thread; everything else on
// the audio thread.
class SourceSelectorNode : public EngineObjectNode, private core::line::source_selector::Messages
{
public:
    SourceSelectorNode(core::EngineObject* object, engine::EngineNode* source, std::int32_t delay,
                       const engine::ProcessingFormat& format = {});

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // The first selection of a note source calls for the expanded notes' room (model thread).
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    // The expanded notes' room, to swap in ahead of the first selection of a note source; null
    // once it is on its way or in place. Model thread.
    std::unique_ptr<PreparedSwap> prepareExpandedRoom();
    // Whether a note source is or will be selected: the expanded notes' room is in place or on its
    // way. Model thread.
    bool expandedRoomPrepared() const noexcept { return roomPrepared_; }

    // The audio delay line and the note queue for a compensation delay (engine::Handover each, empty
    // for a delay of 0 or less), and the message's record with both. Model thread.
    static engine::OwnedObject* delayLineFor(std::int32_t delay);
    static engine::OwnedObject* noteQueueFor(std::int32_t delay);
    static engine::Arguments* compensationDelayArguments(std::int32_t delay);

    // With `notify`, the owner hears of the change.
    void select(engine::EngineNode* source, bool notify = false) noexcept;
    void process(const engine::BlockContext& context) noexcept;
    // Model thread, before the selector is reachable.
    void setOwner(SourceSelectorOwner* owner) noexcept { owner_ = owner; }
    SourceSelectorOwner* owner() const noexcept { return owner_; }

    engine::EngineNode* source() const noexcept { return source_; }
    AudioSourceNode* audioSource() const noexcept { return audio_; }
    NoteSourceNode* noteSource() const noexcept { return notes_; }
    std::int32_t compensationDelay() const noexcept { return delay_; }
    // Null when no source of the kind is selected.
    const engine::Outport* selectedAudioOutport() noexcept;
    const engine::Outport* selectedNoteOutport() noexcept;
    // The selected notes after the owner's pitch-bend expansion; empty without an owner.
    const engine::Outport* expandedNoteOutport() noexcept { return &expanded_; }
    // Expanded events past the outport's room, since construction.
    std::int64_t droppedExpandedEvents() const noexcept { return dropped_; }

    static constexpr std::int32_t expandedCapacity = 1024;

private:
    void onSelectedSource(EngineObjectNode* source) override { select(source, true); }
    void onCompensationDelay(std::int32_t frames, engine::OwnedObject* line,
                             engine::OwnedObject* queue) override;

    engine::EngineNode* source_ = nullptr;
    AudioSourceNode* audio_ = nullptr;
    NoteSourceNode* notes_ = nullptr;
    std::int32_t delay_ = 0;
    engine::FixedDelayProcessor audioDelay_;
    engine::NotePdcDelayProcessor noteDelay_;
    SourceSelectorOwner* owner_ = nullptr;
    engine::SwappableEventOutport expanded_;
    engine::HeldKeys held_;
    std::int64_t dropped_ = 0;
    bool roomPrepared_ = false; // model thread
};

// The node of a destination selector: what it selects is read by the model; the node has no
// processing of its own.
class DestinationSelectorNode : public EngineObjectNode
{
public:
    using EngineObjectNode::EngineObjectNode;

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
};

} // namespace kvl::mirror
