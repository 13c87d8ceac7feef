#pragma once

#include "kavel_common_atoms/AbsAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

namespace kvl::common_atoms {

// The absolute value of the input. Its processor is still to come: until then it asks for none and
// its node idles.
class AbsAtom : public IdleAtomOf<AbsAtomBase>
{
};

} // namespace kvl::common_atoms
