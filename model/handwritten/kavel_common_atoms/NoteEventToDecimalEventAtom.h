#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteEventToDecimalEventAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// Gain and trigger events from the note-on triggers' velocities.
class NoteEventToDecimalEventAtom
    : public AtomOf<NoteEventToDecimalEventAtomBase, engine::NoteEventToDecimalEventAtomProcessor>
{
};

} // namespace kvl::common_atoms
