#include "engine/mirror/routing/SourceBusNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/routing/RoutingMessages.h"

#include <algorithm>

namespace kvl::core {

void Int32SettingNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == message_ && arguments && arguments->count() == 1 &&
        arguments->tag(0) == engine::Arguments::Tag::int32)
        value_ = arguments->int32At(0);
}

SelectableAudioSourceNode::SelectableAudioSourceNode(EngineObject* object, std::int32_t delay) noexcept
    : Int32SettingNode(object, routing_messages::recordingCompensationDelay, delay)
{
}

SelectableNoteSourceNode::SelectableNoteSourceNode(EngineObject* object, std::int32_t channel) noexcept
    : Int32SettingNode(object, routing_messages::midiChannel, channel)
{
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
    mixers_[at] = child;
    ++count_;
}

void SendAudioSourceNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != routing_messages::mixersToMuteFrom || count_ == 0)
        return;
    // The index decides, as in the model; a dropped insert leaves the entry to some other index.
    auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::int64_t(count_) - 1));
    if (mixers_[at] != child) {
        const auto* found = std::find(mixers_.begin(), mixers_.begin() + count_, child);
        if (found == mixers_.begin() + count_)
            return;
        at = static_cast<std::size_t>(found - mixers_.begin());
    }
    std::copy(mixers_.begin() + at + 1, mixers_.begin() + count_, mixers_.begin() + at);
    mixers_[--count_] = nullptr;
}

void SendAudioSourceNode::relationCleared(std::int32_t relation)
{
    if (relation != routing_messages::mixersToMuteFrom)
        return;
    std::fill_n(mixers_.begin(), count_, nullptr);
    count_ = 0;
}

} // namespace kvl::core
