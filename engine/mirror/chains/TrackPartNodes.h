#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/SwappableEventOutport.h"
#include "engine/mirror/ChildList.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/AutomationLaneLine.h"
#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"
#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::mirror {

class MidiPassthroughValueAtomNode;
class PreparedSwap;

// The node of a permanent automation lane: it binds a parameter's node to the arrangement
// timeline that automates it, through the automation chain that the lane owns (made by the
// parameter's node on the model thread). The track's automation lanes processor runs the chains of
// the lanes it holds.
//
// Messages (line::automation_lane): the arrangement automation timeline's node (null: none), whose
// event timeline the chain plays; the parameter's node with a new chain for it (a Handover: the old
// chain travels back in it, to be freed on the model thread; without a node or a chain the lane is
// unbound). Audio thread after construction.
class AutomationLaneNode final : public EngineObjectNode,
                                 public AutomationLaneBinding,
                                 private core::line::automation_lane::Messages
{
public:
    AutomationLaneNode(core::EngineObject* object, engine::EngineNode* timeline, ValueAtomNode* valueAtom,
                       std::unique_ptr<AutomationLaneSequencerChainBase> chain);
    ~AutomationLaneNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // The model's parameter got its node later (model thread, while unreachable from the chain).
    void bindLate(ValueAtomNode* valueAtom, std::unique_ptr<AutomationLaneSequencerChainBase> chain);

    ValueAtomNode* valueAtomNode() const noexcept override { return valueAtom_; }
    AutomationLaneSequencerChainBase* automationChain() const noexcept override { return chain_.get(); }
    engine::EngineNode* timeline() const noexcept { return timeline_; }

private:
    void onTimeline(EngineObjectNode* timeline) override;
    void onValueAtom(EngineObjectNode* valueAtom, engine::OwnedObject* chain) override;
    void connect() noexcept;

    engine::EngineNode* timeline_;
    ValueAtomNode* valueAtom_;
    std::unique_ptr<AutomationLaneSequencerChainBase> chain_;
};

// The node of a track's MIDI parameter container: it copies the incoming notes to its output,
// turns raw MIDI pitch bend, channel pressure and controller messages into the values of its
// parameter nodes, runs those (which may append MIDI of their own) and sorts the output by time,
// stably. Controllers are child relation 0 (a controller index past the list is passed over);
// pitch bend and channel pressure are given at construction.
//
// Inport 0 notes; outport 0 notes (own buffer of outputCapacity events, or, built with its room
// later, of one event until its track hands over the full room ahead of the first notes that can
// reach it; events past the room are dropped and counted). The MIDI its parameters generate has a
// room of outputCapacity events, or of one until the output's room comes with it. Audio thread after
// construction.
class MidiParameterContainerNode final : public ComponentNode
{
public:
    static constexpr std::int32_t outputCapacity = 1024;
    // Controllers whose parameter starts from value 0 (sustain, portamento, sostenuto, soft).
    static constexpr std::int32_t firstPedal = 64;
    static constexpr std::int32_t lastPedal = 67;

    MidiParameterContainerNode(core::EngineObject* object, MidiPassthroughValueAtomNode* pitchBend,
                               MidiPassthroughValueAtomNode* channelPressure, bool roomLater = false);
    ~MidiParameterContainerNode() override;
    // The output's full room, to swap in ahead of the first notes; null once it is on its way (or
    // was built in place). Model thread.
    std::unique_ptr<PreparedSwap> prepareOutputRoom();

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;
    void refreshProcessFunction(engine::Processable* child) override;
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    // Room for `count` controllers and their routines (model thread, before the node is reachable).
    void reserve(std::size_t count);
    // The node deletes its pitch-bend and pressure nodes with itself (the model's container owns
    // them as its children).
    void ownParts() noexcept { ownsParts_ = true; }

    void process(const engine::BlockContext& context);

    // The MIDI word of a raw MIDI note event turned into a parameter value: pitch bend -1 .. 8191/8192,
    // pressure and controllers 0 .. 1.
    static double pitchBendValue(std::uint32_t word) noexcept;
    static double sevenBitValue(std::uint32_t byte) noexcept;

    std::size_t controllerCount() const noexcept { return controllers_.size(); }
    const engine::EventBuffer<engine::NoteEvent>& output() const noexcept;
    std::int32_t generatedRoom() const noexcept { return generated_.capacity(); }

private:
    void appendMidi(const engine::BlockContext& context);

    engine::EventInport input_;
    engine::SwappableEventOutport output_;
    engine::EventBuffer<engine::MidiEvent> generated_;
    MidiPassthroughValueAtomNode* pitchBend_;
    MidiPassthroughValueAtomNode* channelPressure_;
    std::vector<MidiPassthroughValueAtomNode*> controllers_;
    std::vector<engine::ProcessFunction> routines_;
    bool stale_ = true;
    bool ownsParts_ = false;
    bool roomPrepared_; // model thread
};

// The node of a preview note player: the application's preview operations become note events at
// time 0 of the next slice; one slice later the output is empty and the node stops being run until
// the next operation.
//
// Messages (line::preview_note_player): note-on, note-off, then transpose, amplitude, pan, timbre
// and pressure, each {int32 key, float value}; a key outside lowestKey .. highestKey is ignored. Outport 0
// notes (own buffer: a room of one event until the batch of the first preview message brings the room of
// outputCapacity events ahead of its commands; events past the room are dropped and counted).
// Audio thread after construction.
class PreviewNotePlayerNode final : public ComponentNode, private core::line::preview_note_player::Messages
{
public:
    static constexpr std::int32_t outputCapacity = 1024;
    // The keys its note tables hold; the player refuses any other.
    static constexpr std::int32_t lowestKey = 0;
    static constexpr std::int32_t highestKey = 127;

    explicit PreviewNotePlayerNode(core::EngineObject* object);

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    // The first preview message calls for the output's room (model thread).
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    // The output's room, to swap in ahead of the first preview message; null once it is on its
    // way. Model thread.
    std::unique_ptr<PreparedSwap> prepareOutputRoom();
    // Whether the output's room is on its way: the first preview message was planned. Model thread.
    bool roomPrepared() const noexcept { return roomPrepared_; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;

    void process(const engine::BlockContext& context);
    const engine::EventBuffer<engine::NoteEvent>& output() const noexcept;

private:
    void onStartNote(std::int32_t key, float velocity) override;
    void onStopNote(std::int32_t key, float velocity) override;
    void onTranspose(std::int32_t key, float value) override;
    void onAmplitude(std::int32_t key, float value) override;
    void onPan(std::int32_t key, float value) override;
    void onTimbre(std::int32_t key, float value) override;
    void onPressure(std::int32_t key, float value) override;
    // Note event `kind` (the message's id) of `key` at time 0 of the next slice.
    void push(std::int32_t kind, std::int32_t key, float value);

    engine::SwappableEventOutport output_;
    bool consumed_ = true;
    bool roomPrepared_ = false; // model thread
};

} // namespace kvl::mirror
