#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteGeneratorAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// Notes from a gate, a key and a velocity.
class NoteGeneratorAtom : public AtomOf<NoteGeneratorAtomBase, engine::NoteGeneratorAtomProcessor>
{
};

} // namespace kvl::common_atoms
