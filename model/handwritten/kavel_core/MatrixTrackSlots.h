#pragma once

#include "kavel_core/MatrixTrackSlotsBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a track's clip-launcher column: its node keeps its slot nodes in step with
// the slot list on relation line::matrix_track_slots::relation::slots (insert after the list changed, the
// slot's node made when it has none; remove and clear before the list changes). Model thread.
class MatrixTrackSlots : public MatrixTrackSlotsBase
{
public:
    using MatrixTrackSlotsBase::MatrixTrackSlotsBase;

    // A MatrixTrackSlotsNode listing the slots' nodes.
    mirror::EngineObjectNode* createEngineNode() override;
    void insertSlot(MatrixSlot* item, std::int32_t index) override;
    void removeSlot(MatrixSlot* item, std::int32_t index, bool deleted = true) override;
    void clearSlots() override;
};

} // namespace kvl::core
