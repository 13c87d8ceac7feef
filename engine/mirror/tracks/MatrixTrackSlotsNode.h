#pragma once

#include "engine/mirror/ChildList.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/MatrixTrackSlotsLine.h"

#include <cstdint>

namespace engine {
class SequencedClip;
}

namespace kvl::mirror {

class MatrixSlotNode;

// The node of a track's clip-launcher column: its slot nodes in row order (relation 0), and the
// follow-action lookups over them. It is attached to its track node, which never runs it.
//
// A child command for another relation is ignored and counted (unknownChildCommands). The slot
// list's room is sent by the command queue ahead of the inserts, so the audio thread never grows
// it. Lookups run on the audio thread and allocate nothing; a clip's slot is the first one holding
// it.
class MatrixTrackSlotsNode final : public ModuleNode
{
public:
    explicit MatrixTrackSlotsNode(core::EngineObject* object) noexcept : ModuleNode(object) {}

    // Never run: the track reads the slots.
    engine::ProcessFunction getProcessFunction() override { return {}; }
    ChildList* childList(std::int32_t i) override
    {
        return i == core::line::matrix_track_slots::relation::slots ? &slots_ : nullptr;
    }
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Removed with its track: so are its slots (and their clips).
    void removed() override;

    // Whether a slot planned into the column ever held or was planned a clip (model thread).
    bool plannedClip() const noexcept { return plannedClip_; }
    void planClip() noexcept { plannedClip_ = true; }
    // Takes the slots it holds as planned into it (model thread, while the column is not reachable).
    void adoptSlots() noexcept;

    std::int32_t slotCount() const noexcept { return std::int32_t(slots_.size()); }
    MatrixSlotNode* slotAt(std::int32_t index) const noexcept;
    std::uint32_t unknownChildCommands() const noexcept { return unknownChildCommands_; }

    // The clip of the slot just before / after the clip's slot (which may be none); none when the
    // clip is in no slot or in the first / last one.
    engine::SequencedClip* previousClip(const engine::SequencedClip* clip) const noexcept;
    engine::SequencedClip* nextClip(const engine::SequencedClip* clip) const noexcept;
    // The first clip in the slots after the clip's slot, else the first one before it; none when
    // the clip is in no slot or no other slot holds a clip.
    engine::SequencedClip* nextClipWrapping(const engine::SequencedClip* clip) const noexcept;
    // The clip of the `pick`-th slot (modulo their count) among the slots holding a clip other
    // than `excluded` (null excludes nothing); none when there are none.
    engine::SequencedClip* clipAmong(std::uint32_t pick,
                                     const engine::SequencedClip* excluded) const noexcept;
    engine::SequencedClip* firstClip() const noexcept;
    engine::SequencedClip* lastClip() const noexcept;
    // The slot right after `slot` when it holds no clip; none otherwise, or for the last or an
    // unknown slot.
    MatrixSlotNode* emptySlotAfter(const MatrixSlotNode* slot) const noexcept;

private:
    std::int32_t indexOf(const engine::SequencedClip* clip) const noexcept;

    ChildList slots_;
    std::uint32_t unknownChildCommands_ = 0;
    bool plannedClip_ = false;
};

} // namespace kvl::mirror
