#include "engine/mirror/routing/SourceBusNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "engine/mirror/routing/RoutingMessages.h"

#include <algorithm>

namespace kvl::core {

namespace {

bool int32Message(const engine::Arguments* arguments) noexcept
{
    return arguments && arguments->count() == 1 && arguments->tag(0) == engine::Arguments::Tag::int32;
}

} // namespace

void SelectableAudioSourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == routing_messages::recordingCompensationDelay && int32Message(arguments))
        delay_ = arguments->int32At(0);
}

SelectableNoteSourceNode::SelectableNoteSourceNode(EngineObject* object, std::int32_t channel) noexcept
    : NoteSourceNode(object, 1), channel_(channel)
{
}

void SelectableNoteSourceNode::setMidiChannel(std::int32_t channel) noexcept
{
    if (destination_) {
        destination_->addChannel(channel_);
        destination_->addChannel(channel);
    }
    channel_ = channel;
}

void SelectableNoteSourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == routing_messages::midiChannel && int32Message(arguments))
        setMidiChannel(arguments->int32At(0));
}

engine::AudioBuffer* SendAudioSourceNode::audioBuffer() noexcept
{
    for (std::size_t i = 0; i < count_; ++i) {
        if (mixers_[i].mute && mixers_[i].mute->isMuted())
            return engine::silentStereoOutport().buffer();
    }
    return engine::resolvedAudioBuffer(forwarded_);
}

void SendAudioSourceNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != routing_messages::mixersToMuteFrom)
        return;
    if (count_ == maxMixers) {
        ++dropped_;
        return;
    }
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::int64_t(count_)));
    std::copy_backward(mixers_.begin() + at, mixers_.begin() + count_, mixers_.begin() + count_ + 1);
    mixers_[at] = {child, dynamic_cast<const MuteState*>(child)};
    ++count_;
}

void SendAudioSourceNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != routing_messages::mixersToMuteFrom || count_ == 0)
        return;
    // The index decides, as in the model; a dropped insert leaves the entry to some other index.
    auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::int64_t(count_) - 1));
    if (mixers_[at].node != child) {
        const auto* found = std::find_if(mixers_.begin(), mixers_.begin() + count_,
                                         [child](const Mixer& m) { return m.node == child; });
        if (found == mixers_.begin() + count_)
            return;
        at = static_cast<std::size_t>(found - mixers_.begin());
    }
    std::copy(mixers_.begin() + at + 1, mixers_.begin() + count_, mixers_.begin() + at);
    mixers_[--count_] = {};
}

void SendAudioSourceNode::relationCleared(std::int32_t relation)
{
    if (relation != routing_messages::mixersToMuteFrom)
        return;
    std::fill_n(mixers_.begin(), count_, Mixer{});
    count_ = 0;
}

} // namespace kvl::core
