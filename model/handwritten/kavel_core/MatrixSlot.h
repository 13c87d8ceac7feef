#pragma once

#include "kavel_core/MatrixSlotBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a clip-launcher slot: every time the application sets the slot's clip, the
// clip's node (made and prepared when it has none) reaches the slot's node, also when the clip is
// the one held; no clip, or a clip moved away to another slot, goes as null. A slot read with its
// clip posts nothing: its node takes the clip when it is built. The slot's node comes with the
// clip launcher's playback; until then a slot is given one only in tests. Model thread.
class MatrixSlot : public MatrixSlotBase
{
public:
    // The clip's node (a node reference, null for none).

    using MatrixSlotBase::MatrixSlotBase;

    // A MatrixSlotNode holding the clip's node.
    mirror::EngineObjectNode* createEngineNode() override;
    void setClip(NoteClipEvent* target) override;
    // A move of the clip to another slot empties this one without setClip: the node lets the clip
    // go too (null), before the new slot's node takes it.
    void fireOneToOneChanged(olvest::core::Relationship* relationship, olvest::core::ModelObject* newTarget,
                             bool deleteOld) override;
    // Deleted from a track: the track's sequencer forgets it in the same batch (the slot it records
    // into, or a pending recording into it), so that it never writes to a freed slot.
    void detachedFromObserver(olvest::core::ModelObject* observer, bool deleted) override;
};

} // namespace kvl::core
