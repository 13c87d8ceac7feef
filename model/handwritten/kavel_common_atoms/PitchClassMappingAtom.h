#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PitchClassMappingAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// Maps each pitch class of the notes onto another.
class PitchClassMappingAtom : public AtomOf<PitchClassMappingAtomBase, engine::PitchClassMappingAtomProcessor>
{
};

} // namespace kvl::common_atoms
