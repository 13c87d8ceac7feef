#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteRangeFilterAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// Passes the notes inside a key and velocity range.
class NoteRangeFilterAtom : public AtomOf<NoteRangeFilterAtomBase, engine::NoteRangeFilterAtomProcessor>
{
};

} // namespace kvl::common_atoms
