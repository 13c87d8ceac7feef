#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NotePitchAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// Transposes notes by a pitch, the fraction as a pitch expression.
class NotePitchAtom : public AtomOf<NotePitchAtomBase, engine::NotePitchAtomProcessor>
{
};

} // namespace kvl::common_atoms
