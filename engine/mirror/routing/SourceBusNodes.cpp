/*
 * Implements the sources that selectors pick from: channel changes of a note source, and the
 * muting of a send's audio by a list of mixers. Child commands keep that list in the model's
 * order, and each buffer request walks it to choose between silence and the forwarded audio.
 */
#include "engine/mirror/routing/SourceBusNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/messages/kavel_core/SendAudioSourceLine.h"
#include "engine/mirror/routing/NoteDestinationNode.h"

#include <algorithm>

namespace kvl::mirror {

void SelectableAudioSourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::selectable_audio_source::dispatchMessage(*this, messageId, arguments);
}

SelectableNoteSourceNode::SelectableNoteSourceNode(core::EngineObject* object, std::int32_t channel) noexcept
    : NoteSourceNode(object, 1), channel_(channel)
{
}

void SelectableNoteSourceNode::setMidiChannel(std::int32_t channel) noexcept
{
    // Both channels are added before channel_ is overwritten, since the old value is needed here.
    // Going from 3 to 15 adds 3 and 15 and then stores 15.
    if (destination_) {
        destination_->addChannel(channel_);
        destination_->addChannel(channel);
    }
    channel_ = channel;
}

void SelectableNoteSourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::selectable_note_source::dispatchMessage(*this, messageId, arguments);
}

void SelectableNoteSourceNode::onMidiChannel(std::int64_t channel)
{
    // The definition has kept the channel in 0..15.
    setMidiChannel(static_cast<std::int32_t>(channel));
}

const engine::AudioBuffer* SendAudioSourceNode::audioBuffer() noexcept
{
    // One muted mixer is enough for silence, and the walk ends there. Mixers without a mute are
    // passed over, and an empty list leaves the audio as forwarded.
    for (const Mixer& mixer : mixers_) {
        if (mixer.mute && mixer.mute->isMuted())
            return engine::silentStereoOutport().buffer();
    }
    return engine::resolvedAudioBuffer(forwarded_);
}

void SendAudioSourceNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // The index is clamped before it is narrowed to 32 bits: in a list of two, 9 appends at 2 and
    // -1 inserts at 0. The mute interface is looked up once here, which spares audioBuffer a cast
    // per mixer.
    if (relation == core::line::send_audio_source::relation::mixersToMuteFrom)
        mixers_.insert(std::int32_t(std::clamp<std::int64_t>(index, 0, mixers_.size())),
                       {child, dynamic_cast<const MuteState*>(child)});
}

void SendAudioSourceNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != core::line::send_audio_source::relation::mixersToMuteFrom)
        return;
    // The index decides, as in the model; a dropped insert leaves the entry to some other index.
    const std::int32_t at = mixers_.find(std::int32_t(std::clamp<std::int64_t>(index, 0, maxMixers)), child);
    // A negative position means the child is not in the list, as after a dropped insert, and
    // nothing is erased.
    if (at >= 0)
        mixers_.eraseAt(at);
}

void SendAudioSourceNode::relationCleared(std::int32_t relation)
{
    if (relation == core::line::send_audio_source::relation::mixersToMuteFrom)
        mixers_.clear();
}

} // namespace kvl::mirror
