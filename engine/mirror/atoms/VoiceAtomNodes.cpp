/*
 * Lets one processor serve all voices of a module: ports are looked up by row and voice in the
 * node's first processor. For the note voice expander, the work of giving an output its rooms is
 * split in two. Planning follows the posted messages in their order, keeps a mask of the outputs
 * that still lack rooms in the newest expander, and allocates rooms once an output is read. A swap
 * then puts them into whichever expander is in place after the batch's commands.
 */
#include "engine/mirror/atoms/VoiceAtomNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/atoms/ProcessorSet.h"

#include <memory>
#include <vector>

namespace kvl::mirror {

const engine::Outport* PolyphonicVoiceAtomNode::getVoiceOutport(std::int32_t row, std::int32_t voice)
{
    auto* expander = processors_.empty()
                         ? nullptr
                         : dynamic_cast<engine::PolyphonicExpanderProcessor*>(processors_[0].get());
    if (!expander || row < 0 || row >= expander->outportCount() || voice < 0 ||
        voice >= expander->voiceCount())
        return nullptr;
    return expander->getPolyphonicOutport(row, voice);
}

namespace {

// The rooms of one output of the expander, for each voice; what the expander had goes back in their
// place (or, where the expander the batch left is not the one planned for, the rooms themselves).
class OutputRoomSwap final : public PreparedSwap
{
public:
    // All rooms are allocated here, while the swap is being built, so that swapIn only has to hand
    // them over.
    OutputRoomSwap(PolyphonicNoteVoiceNode& node, std::int32_t output, std::int32_t voices,
                   std::int32_t frames)
        : node_(node), output_(output), rooms_(std::size_t(voices))
    {
        for (engine::AudioBuffer::Ptr& room : rooms_)
            room = engine::AudioBuffer::allocate(frames, 1);
    }
    void swapIn() noexcept override
    {
        // The expander is looked up now and not kept from planning, because a processor set in the
        // same batch may have replaced it.
        if (auto* expander = node_.processorCount() > 0
                                 ? dynamic_cast<engine::NoteVoiceExpanderProcessor*>(node_.processor(0))
                                 : nullptr)
            expander->takeOutputRooms(output_, rooms_.data(), std::int32_t(rooms_.size()));
    }

private:
    PolyphonicNoteVoiceNode& node_;
    std::int32_t output_;
    std::vector<engine::AudioBuffer::Ptr> rooms_;
};

} // namespace

void PolyphonicNoteVoiceNode::syncFromModel()
{
    // The base class goes first, so that the plan is read from the expander and record it leaves
    // in the node.
    PolyphonicVoiceAtomNode::syncFromModel();
    planProcessors(processorCount() > 0 ? processor(0) : nullptr, creationRecord());
}

void PolyphonicNoteVoiceNode::planProcessors(const engine::Processor* expander,
                                             const engine::ProcessorCreationRecord* record)
{
    const auto* voices = dynamic_cast<const engine::NoteVoiceExpanderProcessor*>(expander);
    plannedUnread_ = voices ? voices->unreadOutputs() : 0;
    plannedVoices_ = voices ? voices->voiceCount() : 0;
    // Rooms hold a block at the shifted rate: 32 frames with a rateShift of 1 make 64.
    plannedFrames_ = record ? record->format.blockSize << record->rateShift : 0;
    // Rooms asked for under the previous expander stay on the list only where the new one lacks
    // them too.
    roomsToMake_ &= plannedUnread_;
}

namespace {

namespace voice_line = common_atoms::line::polyphonic_note_voice_atom;

// What planning reads of a message: a new processor set, or an output read (the rest is left to the
// audio thread).
struct VoicePlan final : core::line::atom::Messages, voice_line::Messages
{
    void onVoiceCount(std::int32_t, bool) override {}
    void onProcessorSet(engine::OwnedObject* object) override
    {
        set = dynamic_cast<const ProcessorSet*>(object);
    }
    void onOutputRead(std::int32_t read) override { output = read; }

    const ProcessorSet* set = nullptr;
    std::int32_t output = -1;
};

} // namespace

// Returns true only if the message leaves rooms to be made by prepareRoom. A processor set returns
// false but resets the plan to its expander, so that later reads are judged against that one.
bool PolyphonicNoteVoiceNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    // Planning only reads the record.
    auto* record = const_cast<engine::Arguments*>(arguments);
    VoicePlan plan;
    if (core::line::atom::dispatchMessage(plan, messageId, record)) {
        if (plan.set)
            planProcessors(plan.set->processors.empty() ? nullptr : plan.set->processors[0].get(),
                           plan.set->record.get());
        return false;
    }
    if (!voice_line::dispatchMessage(plan, messageId, record))
        return false;
    const std::int32_t output = plan.output;
    // The range is checked before the shift, which is undefined from 32 up. This also turns away
    // -1, the value left when no output was read.
    if (output < 0 || output >= 32 || (plannedUnread_ >> output & 1) == 0)
        return false;
    // With its bit cleared, a second read of the same output returns false and makes no second set
    // of rooms.
    plannedUnread_ &= ~(1u << output);
    roomsToMake_ |= 1u << output;
    return true;
}

void PolyphonicNoteVoiceNode::prepareRoom(EngineCommandBatch& batch)
{
    // Ends as soon as the mask is empty: with bits 3 and 5 set, two swaps are queued and the loop
    // stops after output 5.
    for (std::int32_t output = 0; roomsToMake_ != 0; ++output) {
        if ((roomsToMake_ >> output & 1) == 0)
            continue;
        roomsToMake_ &= ~(1u << output);
        batch.swapAfter(std::make_unique<OutputRoomSwap>(*this, output, plannedVoices_, plannedFrames_));
    }
}

void PolyphonicNoteVoiceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId != voice_line::message::outputRead)
        PolyphonicVoiceAtomNode::applyAttribute(messageId, arguments);
}

void PolyphonicNoteVoiceNode::processorAdded(engine::Processor* processor)
{
    if (auto* expander = dynamic_cast<engine::PolyphonicNoteVoiceProcessor*>(processor))
        expander->bindVoiceTable(this);
}

void AudioVoiceCombinerAtomNode::processorAdded(engine::Processor* processor)
{
    if (auto* combiner = dynamic_cast<engine::AudioVoiceCombinerProcessor*>(processor))
        combiner->bindVoiceTable(this);
}

void AudioVoiceCombinerAtomNode::connectVoiceInport(std::int32_t row, std::int32_t voice,
                                                    const engine::Outport* outport)
{
    auto* combiner = processors_.empty()
                         ? nullptr
                         : dynamic_cast<engine::PolyphonicReducerProcessor*>(processors_[0].get());
    if (!combiner || row < 0 || row >= combiner->inportCount() || voice < 0 ||
        voice >= combiner->voiceCount())
        return;
    engine::Inport* inport = combiner->getPolyphonicInport(row, voice);
    if (outport)
        inport->connect(outport);
    else if (inport->isConnected())
        inport->disconnect();
    combiner->attach(this);
    // The function is fetched again after each change of connections, as the dispatch reads it
    // from this array and not from the processor.
    functions_[0] = combiner->processFunction();
    // Release times and voice-on flags may stay open; without any voice's audio there is nothing
    // to sum.
    bool audio = false;
    // Row 0 is the audio input. One connected voice is enough, and the flag is worked out anew on
    // every call, so disconnecting the last one disables the node.
    for (std::int32_t v = 0; v < combiner->voiceCount() && !audio; ++v)
        audio = combiner->getPolyphonicInport(0, v)->isConnected();
    atomFlags_ = audio ? atomFlags_ | enabledFlag : atomFlags_ & ~enabledFlag;
}

} // namespace kvl::mirror
