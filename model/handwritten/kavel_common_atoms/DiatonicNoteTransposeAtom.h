#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiatonicNoteTransposeAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// Transposes notes by steps of a scale.
class DiatonicNoteTransposeAtom
    : public AtomOf<DiatonicNoteTransposeAtomBase, engine::DiatonicNoteTransposeAtomProcessor>
{
};

} // namespace kvl::common_atoms
