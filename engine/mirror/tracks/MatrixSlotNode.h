#pragma once

#include "engine/core/sequencing/TrackSequencerHost.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/MatrixSlotLine.h"

#include <cstdint>

namespace engine {
class SequencedClip;
}

namespace kvl::mirror {

class MatrixTrackSlotsNode;

// The node of one clip-launcher slot: the node of the clip it holds, or none. The sequencer
// launches what it finds here and names the slot as the target of slot recording.
//
// Message clip (line::matrix_slot) sets the held clip node (none empties the slot) without deleting the one
// held before: a clip moved to another slot lives on there. A clip node replaced by a sync, and the
// one held when the slot node is destroyed, are deleted with it. Constructed and synchronised on the
// model thread; messages and reads on the audio thread.
class MatrixSlotNode final : public ComponentNode,
                             public engine::LauncherSlot,
                             private core::line::matrix_slot::Messages
{
public:
    explicit MatrixSlotNode(core::EngineObject* object, EngineObjectNode* clip = nullptr) noexcept;
    ~MatrixSlotNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // The slot was removed (audio thread): whoever holds it lets go (a track sequencer recording
    // into it, maybe another track's), and so does whoever holds the clip it holds, which goes
    // with it.
    void removed() override;
    // A clip planned for the slot tells the column the slot is planned into (model thread).
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    // Whether a clip was ever held or planned (model thread).
    bool plannedClip() const noexcept { return plannedClip_; }
    // The column the slot was last planned into, which hears of its planned clips (model thread).
    void setPlannedColumn(MatrixTrackSlotsNode* column) noexcept { plannedColumn_ = column; }
    MatrixTrackSlotsNode* plannedColumn() const noexcept { return plannedColumn_; }
    // Model thread: takes `clip` as the slot's clip node, deleting a different one held so far; a
    // null clip keeps what the slot holds.
    void syncClip(EngineObjectNode* clip);

    // The held clip as the sequencers read it; null when empty or when the node is no clip.
    engine::SequencedClip* clip() override { return clip_; }
    engine::EngineNode* node() override { return this; }
    EngineObjectNode* clipNode() const noexcept { return clipNode_; }

private:
    void onClip(engine::EngineNode* clip) override;
    void hold(engine::EngineNode* clip) noexcept;

    void planClip() noexcept;

    EngineObjectNode* clipNode_ = nullptr;
    bool plannedClip_ = false;
    MatrixTrackSlotsNode* plannedColumn_ = nullptr;
    engine::SequencedClip* clip_ = nullptr;
};

} // namespace kvl::mirror
