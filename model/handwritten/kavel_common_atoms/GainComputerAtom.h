#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/GainComputerAtomBase.h"

namespace kvl::common_atoms {

// The base of the transfer-function atoms that turn a detected level into a gain (dynamics and
// gate). Its processor and its node class (which shares the node of the atom's analysis helper)
// are still to come: until then it asks for no processors and its plain atom node idles; an atom
// without an analysis helper (a clone's) must get its node all the same.
class GainComputerAtom : public IdleAtomOf<GainComputerAtomBase>
{
};

} // namespace kvl::common_atoms
