#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtomBase.h"

#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The outputs of the atom that no connection of its generic module reads (declared ahead of the
// class, so that its creator finds them); none outside a module.
engine::NoteVoiceSettings processorSettings(const PolyphonicNoteVoiceAtomBase& atom);

// Spreads notes over the voices of its polyphonic module: one processor for all of them, which
// starts and releases voices in the module's voice table through its node. Outputs nothing reads
// are built without their rooms; a connection that first reads one has its node make them.
class PolyphonicNoteVoiceAtom
    : public AtomOf<PolyphonicNoteVoiceAtomBase, engine::PolyphonicNoteVoiceProcessor>
{
public:
    bool supportsVoices() const override { return false; }
    kvl::mirror::EngineObjectNode* createEngineNode() override;
    void outportRead(std::int32_t outport) override;
};

} // namespace kvl::common_atoms
