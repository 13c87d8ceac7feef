#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteGeneratorAtomBase.h"

namespace kvl::common_atoms {

// Notes from a gate, a key and a velocity. Its processor is still to come: until then it asks for none and
// its node idles.
class NoteGeneratorAtom : public IdleAtomOf<NoteGeneratorAtomBase>
{
};

} // namespace kvl::common_atoms
