/*
 * Binds automation chains to parameter nodes, turns raw MIDI into parameter values, and plays
 * preview operations as note events. The lane part replaces its parameter and chain together, then
 * reconnects them to the timeline. The MIDI part copies incoming notes to its output, hands values
 * to its parameter nodes, runs their cached routines and merges the MIDI they generate back in by
 * time. The preview part collects events between slices, with one flag telling fresh events from
 * those already offered to readers. Both note outputs can start with a one-event room, later
 * replaced by a full one prepared on the model thread.
 */
#include "engine/mirror/chains/TrackPartNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/core/processors/routing/NoteMerge.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/EventRoomSwap.h"
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvl::mirror {

// --- AutomationLaneNode

AutomationLaneNode::AutomationLaneNode(core::EngineObject* object, engine::EngineNode* timeline,
                                       ValueAtomNode* valueAtom,
                                       std::unique_ptr<AutomationLaneSequencerChainBase> chain)
    : EngineObjectNode(object), timeline_(timeline), valueAtom_(valueAtom), chain_(std::move(chain))
{
    connect();
}

AutomationLaneNode::~AutomationLaneNode()
{
    // The parameter may have been given another chain since, so it is detached just when it still
    // points at this one. This has to happen before chain_ is destroyed, or the parameter would
    // keep a dangling pointer.
    if (valueAtom_ && chain_ && valueAtom_->automationChain() == chain_.get())
        valueAtom_->detachAutomationChain();
}

void AutomationLaneNode::bindLate(ValueAtomNode* valueAtom,
                                  std::unique_ptr<AutomationLaneSequencerChainBase> chain)
{
    // A lane that already has its parameter keeps it. In that case, and for a null node, the chain
    // passed in is not taken over and is freed with the argument.
    if (valueAtom_ || !valueAtom)
        return;
    valueAtom_ = valueAtom;
    chain_ = std::move(chain);
    connect();
}

void AutomationLaneNode::connect() noexcept
{
    // A half-bound lane is left alone, so the constructor, bindLate and the message handlers can
    // all call this without checking first.
    if (!valueAtom_ || !chain_)
        return;
    chain_->setLane(this);
    valueAtom_->attachAutomationChain(chain_.get());
    // The chain plays the points: the event timeline of the lane's arrangement automation.
    auto* automation = dynamic_cast<AutomationTimelineNode*>(timeline_);
    // A timeline that is not an arrangement automation, null included, is passed on as it is.
    chain_->setArrangementTimeline(automation ? automation->automationEventTimeline() : timeline_);
    // Comes last, once the chain has its lane, its parameter and its timeline.
    chain_->refreshProcessFunction(nullptr);
}

void AutomationLaneNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::automation_lane::dispatchMessage(*this, messageId, arguments);
}

void AutomationLaneNode::onTimeline(EngineObjectNode* timeline)
{
    timeline_ = timeline;
    // Attaches the same chain again, now with the new timeline; while the lane is unbound, the
    // timeline is just kept for a later binding.
    connect();
}

void AutomationLaneNode::onValueAtom(EngineObjectNode* valueAtom, engine::OwnedObject* chain)
{
    auto* handover = dynamic_cast<engine::Handover<AutomationLaneSequencerChainBase>*>(chain);
    if (!handover)
        return;
    // Must run while valueAtom_ and chain_ still hold the old pair, since the comparison needs
    // both.
    if (valueAtom_ && chain_ && valueAtom_->automationChain() == chain_.get())
        valueAtom_->detachAutomationChain();
    // No parameter (or none that can be automated): the lane drops its chain.
    auto* node = dynamic_cast<ValueAtomNode*>(valueAtom);
    // Read before the swap below, after which handover->object is the old chain. A message with a
    // node but no chain therefore leaves the lane unbound.
    valueAtom_ = handover->object ? node : nullptr;
    // The old chain goes back with the message, to be freed on the model thread.
    std::swap(chain_, handover->object);
    connect();
}

// --- MidiParameterContainerNode

MidiParameterContainerNode::MidiParameterContainerNode(core::EngineObject* object,
                                                       MidiPassthroughValueAtomNode* pitchBend,
                                                       MidiPassthroughValueAtomNode* channelPressure,
                                                       bool roomLater)
    : ComponentNode(object), output_(engine::PortKind::note, roomLater ? 1 : outputCapacity),
      generated_(roomLater ? 1 : outputCapacity), pitchBend_(pitchBend), channelPressure_(channelPressure),
      roomPrepared_(!roomLater)
{
    // Room for one parameter per 7-bit controller number, 0 to 127, so that later insertions need
    // not allocate.
    reserve(128);
    for (MidiPassthroughValueAtomNode* node : {pitchBend_, channelPressure_}) {
        if (!node)
            continue;
        node->setMidiOutput(&generated_);
        node->attach(this);
        node->refreshProcessFunction(nullptr);
    }
}

MidiParameterContainerNode::~MidiParameterContainerNode()
{
    // Controller nodes are not deleted here in either case; the list just refers to them.
    if (ownsParts_) {
        delete pitchBend_;
        delete channelPressure_;
    }
}

void MidiParameterContainerNode::reserve(std::size_t count)
{
    controllers_.reserve(std::max(count, controllers_.size()));
    // Two more than the controllers, for pitch bend and channel pressure, so that rebuilding the
    // routines in process does not allocate.
    routines_.reserve(controllers_.capacity() + 2);
}

namespace {

// The output's room and the generated MIDI's, swapped in together; the rooms of one event come back
// with the batch.
class ParameterRoomsSwap final : public PreparedSwap
{
public:
    ParameterRoomsSwap(engine::SwappableEventOutport& output,
                       engine::EventBuffer<engine::MidiEvent>& generated, std::int32_t capacity)
        : output_(output, engine::PortKind::note, capacity), generated_(generated), room_(capacity)
    {
    }
    // The two rooms change in one step because every generated MIDI event is also pushed to the
    // output: a larger generated room alone would overflow a one-event output.
    void swapIn() noexcept override
    {
        output_.swapIn();
        generated_.swapStorage(room_);
    }

private:
    EventRoomSwap output_;
    engine::EventBuffer<engine::MidiEvent>& generated_;
    engine::EventBuffer<engine::MidiEvent> room_;
};

} // namespace

std::unique_ptr<PreparedSwap> MidiParameterContainerNode::prepareOutputRoom()
{
    // Tests and sets the flag at once, so one call at most yields a swap. A node built with its
    // full room starts with the flag set and yields none.
    if (std::exchange(roomPrepared_, true))
        return nullptr;
    return std::make_unique<ParameterRoomsSwap>(output_, generated_, outputCapacity);
}

const engine::EventBuffer<engine::NoteEvent>& MidiParameterContainerNode::output() const noexcept
{
    return static_cast<const engine::EventBuffer<engine::NoteEvent>&>(*output_.buffer());
}

void MidiParameterContainerNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0)
        input_.connect(outport);
}

void MidiParameterContainerNode::childInserted(std::int32_t relation, EngineObjectNode* child,
                                               std::int64_t index)
{
    auto* node = dynamic_cast<MidiPassthroughValueAtomNode*>(child);
    // Past the reserved room the list would grow on the audio thread: refused.
    if (relation != 0 || !node || controllers_.size() == controllers_.capacity())
        return;
    node->setMidiOutput(&generated_);
    // The position in the list is the controller number that process looks up, so an insertion
    // shifts the numbers of the entries after it. With 10 entries, index -1 becomes 0 and index
    // 200 becomes 10.
    const auto at = std::clamp<std::int64_t>(index, 0, std::int64_t(controllers_.size()));
    controllers_.insert(controllers_.begin() + at, node);
    node->attach(this);
    node->refreshProcessFunction(nullptr);
    stale_ = true;
}

void MidiParameterContainerNode::childRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (relation != 0 || index < 0 || index >= std::int64_t(controllers_.size()))
        return;
    controllers_.erase(controllers_.begin() + index);
    stale_ = true;
}

void MidiParameterContainerNode::relationCleared(std::int32_t relation)
{
    if (relation != 0)
        return;
    controllers_.clear();
    stale_ = true;
}

void MidiParameterContainerNode::refreshProcessFunction(engine::Processable*)
{
    // Just marks the routine list; process rebuilds it at its next run. A parameter may thus
    // report a change while the routines are being run without altering the list under that loop.
    // This node's own routine does not depend on its children.
    stale_ = true;
}

engine::ProcessFunction MidiParameterContainerNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&MidiParameterContainerNode::process>(this);
}

void MidiParameterContainerNode::prepare()
{
    for (MidiPassthroughValueAtomNode* node : {pitchBend_, channelPressure_})
        if (node)
            node->prepare();
    // The pedals start from 0; a shorter list sets those it has.
    for (std::size_t i = 0; i < controllers_.size(); ++i) {
        controllers_[i]->prepare();
        // With 66 controllers, for example, entries 64 and 65 get the default and 66 and 67 do not
        // exist.
        if (i >= std::size_t(firstPedal) && i <= std::size_t(lastPedal))
            controllers_[i]->setLaneDefault(0);
    }
}

double MidiParameterContainerNode::pitchBendValue(std::uint32_t word) noexcept
{
    const std::uint32_t lsb = (word >> 8) & 0x7F;
    const std::uint32_t msb = (word >> 16) & 0x7F;
    // The two 7-bit halves form 0 to 16383 with the centre at 8192. A word with lsb 0 and msb 64
    // gives 8192 and so 0.0; both at 127 give 8191/8192.
    return (double(std::int32_t((msb << 7) | lsb)) - 8192.0) / 8192.0;
}

double MidiParameterContainerNode::sevenBitValue(std::uint32_t byte) noexcept
{
    // The mask lets a caller pass a word shifted down with higher bytes still in it; 127 gives
    // 1.0.
    return double(byte & 0x7F) / 127.0;
}

void MidiParameterContainerNode::process(const engine::BlockContext& context)
{
    auto& out = output_.writable<engine::NoteEvent>();
    // Both buffers are emptied even without an input, so nothing from the previous block is
    // repeated.
    out.clear();
    generated_.clear();
    const auto* in = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
        engine::resolvedEventBuffer(input_.source()));
    if (in && in->eventSize() == std::int32_t(sizeof(engine::NoteEvent))) {
        for (const engine::NoteEvent& event : *in) {
            out.push(event);
            // Kind 7 carries a raw MIDI word. The event is already copied above, so readers
            // downstream still receive the message itself.
            if (event.kind != 7)
                continue;
            std::uint32_t word;
            static_assert(sizeof word == sizeof event.value);
            // The float field holds the word's bits, not a number, so they are copied rather than
            // converted.
            std::memcpy(&word, &event.value, sizeof word);
            // Drops the channel, so messages on all 16 channels reach the same parameters. The
            // word 0x7F40B0 has status 0xB0, controller 64 and value 127, which sets
            // controllers_[64] to 1.0.
            const std::uint32_t status = word & 0xF0;
            const std::uint32_t data1 = (word >> 8) & 0x7F;
            if (status == 0xE0 && pitchBend_)
                pitchBend_->setMidiValue(pitchBendValue(word));
            else if (status == 0xD0 && channelPressure_)
                channelPressure_->setMidiValue(sevenBitValue(data1));
            else if (status == 0xB0 && data1 < controllers_.size())
                controllers_[data1]->setMidiValue(sevenBitValue(word >> 16));
        }
    }
    // Rebuilt after the incoming values are set and before the routines run, so a change reported
    // up to here takes effect in this block.
    if (stale_) {
        routines_.clear();
        for (MidiPassthroughValueAtomNode* node : {pitchBend_, channelPressure_})
            if (node && !node->processFunction().isNone())
                routines_.push_back(node->processFunction());
        for (MidiPassthroughValueAtomNode* node : controllers_)
            if (!node->processFunction().isNone())
                routines_.push_back(node->processFunction());
        stale_ = false;
    }
    for (const engine::ProcessFunction& routine : routines_)
        routine(context);
    appendMidi(context);
    // The generated MIDI was appended behind the copied notes, whatever its time, so the output is
    // in time order just after this.
    engine::sortNotesByTime(out);
}

void MidiParameterContainerNode::appendMidi(const engine::BlockContext&)
{
    auto& out = output_.writable<engine::NoteEvent>();
    for (const engine::MidiEvent& midi : generated_) {
        engine::NoteEvent event{};
        event.time = midi.time;
        event.kind = 7;
        // The inverse of the read in process: the message's bits go into the float field
        // unchanged.
        std::memcpy(&event.value, &midi.message, sizeof midi.message);
        out.push(event);
    }
}

// --- PreviewNotePlayerNode

PreviewNotePlayerNode::PreviewNotePlayerNode(core::EngineObject* object)
    : ComponentNode(object), output_(engine::PortKind::note, 1)
{
}

bool PreviewNotePlayerNode::planMessage(std::int32_t messageId, const engine::Arguments*)
{
    namespace note = core::line::preview_note_player::message;
    // Relies on the message ids from startNote to pressure being consecutive. Once the room is
    // prepared, no further message asks for it.
    return !roomPrepared_ && messageId >= note::startNote && messageId <= note::pressure;
}

void PreviewNotePlayerNode::prepareRoom(EngineCommandBatch& batch)
{
    if (auto room = prepareOutputRoom())
        batch.swapBefore(std::move(room));
}

std::unique_ptr<PreparedSwap> PreviewNotePlayerNode::prepareOutputRoom()
{
    return EventRoomSwap::once(roomPrepared_, output_, engine::PortKind::note, outputCapacity);
}

const engine::EventBuffer<engine::NoteEvent>& PreviewNotePlayerNode::output() const noexcept
{
    return static_cast<const engine::EventBuffer<engine::NoteEvent>&>(*output_.buffer());
}

void PreviewNotePlayerNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::preview_note_player::dispatchMessage(*this, messageId, arguments);
}

void PreviewNotePlayerNode::onStartNote(std::int32_t key, float velocity)
{
    push(core::line::preview_note_player::message::startNote, key, velocity);
}

void PreviewNotePlayerNode::onStopNote(std::int32_t key, float velocity)
{
    push(core::line::preview_note_player::message::stopNote, key, velocity);
}

void PreviewNotePlayerNode::onTranspose(std::int32_t key, float value)
{
    push(core::line::preview_note_player::message::transpose, key, value);
}

void PreviewNotePlayerNode::onAmplitude(std::int32_t key, float value)
{
    push(core::line::preview_note_player::message::amplitude, key, value);
}

void PreviewNotePlayerNode::onPan(std::int32_t key, float value)
{
    push(core::line::preview_note_player::message::pan, key, value);
}

void PreviewNotePlayerNode::onTimbre(std::int32_t key, float value)
{
    push(core::line::preview_note_player::message::timbre, key, value);
}

void PreviewNotePlayerNode::onPressure(std::int32_t key, float value)
{
    push(core::line::preview_note_player::message::pressure, key, value);
}

void PreviewNotePlayerNode::push(std::int32_t kind, std::int32_t key, float value)
{
    if (key < lowestKey || key > highestKey)
        return;
    auto& out = output_.writable<engine::NoteEvent>();
    // The first event after a slice was offered empties the old ones and starts a new set; later
    // events before the next run join it. The flag is cleared before the refresh because
    // getProcessFunction reads it.
    if (consumed_) {
        out.clear();
        consumed_ = false;
        engine::EngineNode::refreshProcessFunction(nullptr);
    }
    engine::NoteEvent event{};
    event.kind = kind; // 0 on, 1 off, 2 .. 6 the expressions, as the message ids
    event.key = key;
    event.value = value;
    // Expressions carry their value in both fields; note-on and note-off leave this one at zero.
    if (kind >= core::line::preview_note_player::message::transpose)
        event.to = value;
    out.push(event);
}

engine::ProcessFunction PreviewNotePlayerNode::getProcessFunction()
{
    // Also while consumed events still wait to be emptied, so that no reader sees them twice.
    return consumed_ && output().count() == 0
               ? engine::ProcessFunction{}
               : engine::ProcessFunction::of<&PreviewNotePlayerNode::process>(this);
}

void PreviewNotePlayerNode::process(const engine::BlockContext&)
{
    // Events pushed before a slice survive its run, which just marks them consumed for readers to
    // pick up. If nothing new arrives, the next run clears them, and the refresh then finds an
    // empty output and drops the routine.
    if (consumed_) {
        output_.writable<engine::NoteEvent>().clear();
        engine::EngineNode::refreshProcessFunction(nullptr);
    }
    consumed_ = true;
}

} // namespace kvl::mirror
