#pragma once

#include "engine/core/sequencing/TrackSequencerHost.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace engine {
class SequencedClip;
}

namespace kvl::core {

// The node of one clip-launcher slot: the node of the clip it holds, or none. The sequencer
// launches what it finds here and names the slot as the target of slot recording.
//
// Message 0 (clipMessage) sets the held clip node (none empties the slot) without deleting the one
// held before: a clip moved to another slot lives on there. A clip node replaced by a sync, and the
// one held when the slot node is destroyed, are deleted with it. Constructed and synchronised on the
// model thread; messages and reads on the audio thread.
class MatrixSlotNode final : public ComponentNode, public engine::LauncherSlot
{
public:
    static constexpr std::int32_t clipMessage = 0;

    explicit MatrixSlotNode(EngineObject* object, EngineObjectNode* clip = nullptr) noexcept;
    ~MatrixSlotNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // Model thread: takes `clip` as the slot's clip node, deleting a different one held so far; a
    // null clip keeps what the slot holds.
    void syncClip(EngineObjectNode* clip);

    // The held clip as the sequencers read it; null when empty or when the node is no clip.
    engine::SequencedClip* clip() override { return clip_; }
    engine::EngineNode* node() override { return this; }
    EngineObjectNode* clipNode() const noexcept { return clipNode_; }

private:
    void hold(engine::EngineNode* clip) noexcept;

    EngineObjectNode* clipNode_ = nullptr;
    engine::SequencedClip* clip_ = nullptr;
};

} // namespace kvl::core
