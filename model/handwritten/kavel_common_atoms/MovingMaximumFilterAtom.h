#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MovingMaximumFilterAtomBase.h"

namespace kvl::common_atoms {

// The maximum of the input over a window of samples. Its processor is still to come: until then it
// asks for none and its node idles.
class MovingMaximumFilterAtom : public IdleAtomOf<MovingMaximumFilterAtomBase>
{
};

} // namespace kvl::common_atoms
