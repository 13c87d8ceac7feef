/*
 * Supplies the signal of a modulation source for each slice: a monophonic source hands out its
 * first processor's outport, a polyphonic one averages its sounding voices into a buffer of its
 * own. That buffer's full room is allocated ahead and put in place by a swap, so mixing itself
 * never allocates. For a live node, planMessage spots the message that needs the room, prepareRoom
 * queues the swap before the batch, and sourceOutport mixes on demand.
 */
#include "engine/mirror/device/ModulationSourceAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/EngineCommandBatch.h"

#include <algorithm>
#include <utility>

namespace kvl::mirror {

ModulationSourceAtomNode::ModulationSourceAtomNode(core::EngineObject* object, AtomModel& atom)
    : AbstractAtomNode(object, atom)
{
}

namespace {

class MixRoomSwap final : public PreparedSwap
{
public:
    explicit MixRoomSwap(engine::AudioOutport& mix)
        : mix_(mix), room_(engine::AudioBuffer::allocate(ModulationSourceAtomNode::mixFrames, 1))
    {
    }
    // Trades buffers without allocating; the former one-frame buffer moves into room_ and is held
    // until this object is destroyed.
    void swapIn() noexcept override { room_ = mix_.swapBuffer(std::move(room_)); }

private:
    engine::AudioOutport& mix_;
    engine::AudioBuffer::Ptr room_;
};

} // namespace

void ModulationSourceAtomNode::syncFromModel()
{
    AbstractAtomNode::syncFromModel();
    if (isPolyphonic()) {
        if (std::unique_ptr<PreparedSwap> room = prepareMixRoom())
            room->swapIn();
    }
}

bool ModulationSourceAtomNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    // A voice count that makes the atom polyphonic needs the mix's room.
    struct Plan final : core::line::atom::Messages
    {
        void onVoiceCount(std::int32_t, bool polyphonic) override { this->polyphonic = polyphonic; }
        void onProcessorSet(engine::OwnedObject*) override {}
        bool polyphonic = false;
    } plan;
    // Once a room has been prepared the answer is false, even if its swap is still waiting to run.
    if (mixRoomPrepared_ || messageId != core::line::atom::message::voiceCount)
        return false;
    // Planning only reads the record.
    core::line::atom::dispatchMessage(plan, messageId, const_cast<engine::Arguments*>(arguments));
    return plan.polyphonic;
}

void ModulationSourceAtomNode::prepareRoom(EngineCommandBatch& batch)
{
    if (std::unique_ptr<PreparedSwap> room = prepareMixRoom())
        batch.swapBefore(std::move(room));
}

std::unique_ptr<PreparedSwap> ModulationSourceAtomNode::prepareMixRoom()
{
    // Reads and sets the flag in one step, so only the first call yields a swap. Dropping that
    // swap would leave the mix at one frame, as nothing resets the flag.
    if (std::exchange(mixRoomPrepared_, true))
        return nullptr;
    return std::make_unique<MixRoomSwap>(mix_);
}

const engine::Outport* ModulationSourceAtomNode::getOutport(std::int32_t port)
{
    if (port == 0 && isPolyphonic())
        return &mix_;
    return AbstractAtomNode::getOutport(port);
}

const engine::Outport* ModulationSourceAtomNode::sourceOutport(const engine::BlockContext& context) noexcept
{
    if (!isPolyphonic())
        return AbstractAtomNode::getOutport(0);
    // The stamp starts at -1, so slice 0 already counts as new; requests for slices 0, 0 and 1 mix
    // on the first and third.
    if (mixStamp_ != context.sliceCounter) {
        mixStamp_ = context.sliceCounter;
        makeVoiceMix(context);
    }
    return &mix_;
}

void ModulationSourceAtomNode::makeVoiceMix(const engine::BlockContext& context) noexcept
{
    engine::AudioBuffer& mix = *mix_.buffer();
    float* out = mix.data();
    // Starting from a constant zero makes the early return and a slice without sounding voices
    // silent, instead of repeating the previous mix.
    std::fill_n(out, engine::AudioBuffer::constantFloats, 0.0f);
    mix.stride = 0;
    const std::int32_t* sounding = voiceActivityTable();
    // Without its room (polyphony that came without the model) the mix stays silent.
    if (!sounding || mix.frames < mixFrames)
        return;
    // Keeps writes inside the room: 1500 frames become 1024, a negative count 0.
    const std::int32_t frames = std::clamp(context.frames, 0, mixFrames);
    std::int32_t contributed = 0;
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (sounding[voice] == 0)
            continue;
        const engine::AudioBuffer* in = engine::resolvedAudioBuffer(processor(voice)->getOutport(0));
        if (!in)
            continue;
        // The first channel of each voice; a constant (stride 0) reads its one frame throughout.
        const float* data = in->data();
        const std::int32_t stride = in->stride;
        // The first voice overwrites, because the frames past the cleared start still hold an
        // earlier slice; later voices add to it.
        if (contributed++ == 0) {
            for (std::int32_t f = 0; f < frames; ++f)
                out[f] = data[f * stride];
        } else {
            for (std::int32_t f = 0; f < frames; ++f)
                out[f] += data[f * stride];
        }
        mix.stride = 1;
    }
    // Voices skipped for want of a buffer don't count in the mean. Levels 1, 3 and 4 sum to 8 and
    // scale to about 2.67; a single voice keeps its level.
    if (contributed > 1) {
        const float scale = 1.0f / float(contributed);
        for (std::int32_t f = 0; f < frames; ++f)
            out[f] *= scale;
    }
}

} // namespace kvl::mirror
