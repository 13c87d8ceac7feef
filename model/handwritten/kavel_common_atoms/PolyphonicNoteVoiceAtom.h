#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtomBase.h"

#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"

namespace kvl::common_atoms {

// Spreads notes over the voices of its polyphonic module: one processor for all of them, which
// starts and releases voices in the module's voice table through its node.
class PolyphonicNoteVoiceAtom
    : public AtomOf<PolyphonicNoteVoiceAtomBase, engine::PolyphonicNoteVoiceProcessor>
{
public:
    bool supportsVoices() const override { return false; }
    kvl::core::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::common_atoms
