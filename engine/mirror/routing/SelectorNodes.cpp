/*
 * Passes one selected audio or note source on to its readers, late by a compensation delay when
 * that is above 0. Selecting a source wires it into the delay of its kind, and process then fills
 * the delay outports before the selected outports are read. For a selector with an owner, process
 * also expands pitch bends of external notes into a separate outport, using held-key state that
 * lasts from block to block. Delay lines, note queues and the larger event room are built on the
 * model thread and handed over, so the audio thread only swaps them in.
 */
#include "engine/mirror/routing/SelectorNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/delay/DelayLine.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/core/processors/delay/NoteDelayQueue.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/EventRoomSwap.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"

#include <algorithm>
#include <utility>

namespace kvl::mirror {

namespace {

engine::ProcessorCreationRecord stereoRecord(const engine::ProcessingFormat& format)
{
    engine::ProcessorCreationRecord record;
    record.format = format;
    record.inputs = {engine::PortKind::audioStereo};
    record.outputs = {engine::PortKind::audioStereo};
    return record;
}

} // namespace

// The room for expanded notes is sized from the first source: 1024 events for a note source, one
// event otherwise. roomPrepared_ records the same choice, so a selector that starts with notes
// asks for no second room. A negative delay counts as 0.
SourceSelectorNode::SourceSelectorNode(core::EngineObject* object, engine::EngineNode* source,
                                       std::int32_t delay, const engine::ProcessingFormat& format)
    : EngineObjectNode(object), delay_(std::max(delay, 0)), audioDelay_(stereoRecord(format)),
      expanded_(engine::PortKind::note, dynamic_cast<NoteSourceNode*>(source) ? expandedCapacity : 1),
      roomPrepared_(dynamic_cast<NoteSourceNode*>(source) != nullptr)
{
    audioDelay_.attach(this);
    noteDelay_.attach(this);
    audioDelay_.initDelay(delay_);
    noteDelay_.initDelay(delay_);
    select(source);
}

engine::OwnedObject* SourceSelectorNode::delayLineFor(std::int32_t delay)
{
    // A handover is made even for a delay of 0, with nothing inside, so the message keeps its
    // shape and its receiver can still find a slot to exchange. The line has two channels to match
    // the stereo record.
    return new engine::Handover<engine::DelayLine>(delay > 0 ? engine::makeDelayLine(delay, 2) : nullptr);
}

engine::OwnedObject* SourceSelectorNode::noteQueueFor(std::int32_t delay)
{
    return new engine::Handover<engine::NoteDelayQueue>(delay > 0 ? std::make_unique<engine::NoteDelayQueue>()
                                                                  : nullptr);
}

engine::Arguments* SourceSelectorNode::compensationDelayArguments(std::int32_t delay)
{
    delay = std::max(delay, 0);
    return core::line::pack(delay, delayLineFor(delay), noteQueueFor(delay));
}

void SourceSelectorNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::source_selector::dispatchMessage(*this, messageId, arguments);
}

void SourceSelectorNode::onCompensationDelay(std::int32_t frames, engine::OwnedObject* line,
                                             engine::OwnedObject* queue)
{
    // A record without a handover of the expected type gives null here. A delay above 0 is then
    // refused and the running one stays: at 256 frames, a bare 512 leaves 256.
    auto* audio = dynamic_cast<engine::Handover<engine::DelayLine>*>(line);
    auto* notes = dynamic_cast<engine::Handover<engine::NoteDelayQueue>*>(queue);
    const std::int32_t delay = std::max(frames, 0);
    audioDelay_.setDelay(delay, audio ? &audio->object : nullptr);
    noteDelay_.setDelay(delay, notes ? &notes->object : nullptr);
    // A delay whose line did not come along is refused by the processors: keep what they run.
    delay_ = audioDelay_.delay();
}

// The checks run from cheap to specific, and the argument's type is tested before its value is
// read. Once the room is prepared, later note selections need no further planning.
bool SourceSelectorNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    // Planning only reads the record.
    return !roomPrepared_ && messageId == core::line::source_selector::message::selectedSource &&
           core::line::holds<EngineObjectNode*>(arguments, 0) &&
           dynamic_cast<NoteSourceNode*>(
               core::line::valueAt<EngineObjectNode*>(*const_cast<engine::Arguments*>(arguments), 0));
}

void SourceSelectorNode::prepareRoom(EngineCommandBatch& batch)
{
    if (auto room = prepareExpandedRoom())
        batch.swapBefore(std::move(room));
}

std::unique_ptr<PreparedSwap> SourceSelectorNode::prepareExpandedRoom()
{
    return EventRoomSwap::once(roomPrepared_, expanded_, engine::PortKind::note, expandedCapacity);
}

void SourceSelectorNode::select(engine::EngineNode* source, bool notify) noexcept
{
    // The held keys belong to the former source, so they are forgotten with it. A source of
    // neither kind leaves both typed pointers null, and both selected outports are then null too.
    source_ = source;
    held_ = {};
    audio_ = dynamic_cast<AudioSourceNode*>(source);
    notes_ = dynamic_cast<NoteSourceNode*>(source);
    audioDelay_.connectInport(0, audio_ ? audio_->audioOutport() : nullptr);
    noteDelay_.connectInport(0, notes_ ? notes_->noteOutport() : nullptr);
    audioDelay_.setInputActive(audio_ != nullptr);
    noteDelay_.setInputActive(notes_ != nullptr);
    if (notify && owner_)
        owner_->selectedSourceChanged();
}

void SourceSelectorNode::process(const engine::BlockContext& context) noexcept
{
    // An owned selector stops here for a source inside the graph. With no source it goes on, so
    // that a delay still holding earlier material can flush.
    const bool external = (audio_ && audio_->isExternalInput()) || (notes_ && notes_->isExternalInput());
    if (source_ && !external && owner_)
        return;
    // Both delays are called, whatever the selected kind, because the one just deselected may
    // still be flushing. They must run before the notes are read below, which come from the
    // delay's outport.
    if (delay_ > 0) {
        audioDelay_.processFunction()(context);
        noteDelay_.processFunction()(context);
    }
    // Cleared before the next exit, so that events of the previous block are not read again when
    // no notes are selected.
    auto& out = expanded_.writable<engine::NoteEvent>();
    out.clear();
    if (!owner_ || !notes_)
        return;
    const auto* in = engine::resolvedEventBuffer(selectedNoteOutport());
    if (!in)
        return;
    const engine::PitchBendConversion conversion = owner_->pitchBendConversion();
    for (const engine::NoteEvent& e : static_cast<const engine::EventBuffer<engine::NoteEvent>&>(*in)) {
        // A pitch bend may become one event per held key: stop where the room ends.
        if (out.count() + 128 > out.capacity()) {
            // With room for 1024, an event is still expanded at a count of 896 (896 + 128 = 1024)
            // but skipped at 897. A room of one event skips everything. The counter rises once per
            // incoming event, not per event it would have become.
            ++dropped_;
            continue;
        }
        engine::convertPitchBend(held_, conversion, out, e);
    }
}

const engine::Outport* SourceSelectorNode::selectedAudioOutport() noexcept
{
    if (!audio_)
        return nullptr;
    return delay_ > 0 ? audioDelay_.getOutport(0) : audio_->audioOutport();
}

const engine::Outport* SourceSelectorNode::selectedNoteOutport() noexcept
{
    if (!notes_)
        return nullptr;
    return delay_ > 0 ? noteDelay_.getOutport(0) : notes_->noteOutport();
}

} // namespace kvl::mirror
