#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteEventToDecimalEventAtomBase.h"

namespace kvl::common_atoms {

// Decimal events from the notes' keys and velocities. Its processor is still to come: until then it asks for
// none and its node idles.
class NoteEventToDecimalEventAtom : public IdleAtomOf<NoteEventToDecimalEventAtomBase>
{
};

} // namespace kvl::common_atoms
