#pragma once

#include "engine/mirror/ComponentNode.h"

#include <array>
#include <cstdint>

namespace kvl::core {

// A node that keeps the one int32 setting its object posts as message `message` (int32 alone);
// a message of another shape changes nothing. Audio thread, apart from construction.
class Int32SettingNode : public ComponentNode
{
public:
    Int32SettingNode(EngineObject* object, std::int32_t message, std::int32_t value) noexcept
        : ComponentNode(object), message_(message), value_(value)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

protected:
    std::int32_t setting() const noexcept { return value_; }

private:
    std::int32_t message_;
    std::int32_t value_;
};

// The node of a selectable audio source (a track's or a device's output that selectors and
// destinations pick): it keeps the absolute delay for recording compensation that its object
// posts. The signal it offers comes with the routing's own work.
class SelectableAudioSourceNode : public Int32SettingNode
{
public:
    SelectableAudioSourceNode(EngineObject* object, std::int32_t delay) noexcept;

    std::int32_t recordingCompensationDelay() const noexcept { return setting(); }
};

// The node of a selectable note source: it keeps the MIDI channel that its object posts. The
// events it offers come with the routing's own work.
class SelectableNoteSourceNode : public Int32SettingNode
{
public:
    SelectableNoteSourceNode(EngineObject* object, std::int32_t channel) noexcept;

    std::int32_t midiChannel() const noexcept { return setting(); }
};

// The node of a send's audio source: the nodes of the track mixers whose output the send mutes,
// in the model's order. The mixers' nodes belong to their tracks; this list only points at them.
// The muting itself comes with the send's own work. Audio thread, apart from construction.
class SendAudioSourceNode : public ComponentNode
{
public:
    // Mixers one send mutes from; an insert past them is dropped and counted.
    static constexpr std::size_t maxMixers = 64;

    using ComponentNode::ComponentNode;

    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;

    std::size_t mixerCount() const noexcept { return count_; }
    EngineObjectNode* mixerAt(std::size_t i) const noexcept { return mixers_[i]; }
    std::int64_t droppedMixers() const noexcept { return dropped_; }

private:
    std::array<EngineObjectNode*, maxMixers> mixers_{};
    std::size_t count_ = 0;
    std::int64_t dropped_ = 0;
};

} // namespace kvl::core
