#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteTriggerAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// A trigger event for each note-on.
class NoteTriggerAtom : public AtomOf<NoteTriggerAtomBase, engine::NoteTriggerAtomProcessor>
{
};

} // namespace kvl::common_atoms
