#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiatonicNoteTransposeAtomBase.h"

namespace kvl::common_atoms {

// Transposes notes by steps of a scale. Its processor is still to come: until then it asks for none and its
// node idles.
class DiatonicNoteTransposeAtom : public IdleAtomOf<DiatonicNoteTransposeAtomBase>
{
};

} // namespace kvl::common_atoms
