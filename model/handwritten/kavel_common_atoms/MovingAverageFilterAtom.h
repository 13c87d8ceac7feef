#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MovingAverageFilterAtomBase.h"

namespace kvl::common_atoms {

// The mean of the input over a window of samples. Its processor is still to come: until then it
// asks for none and its node idles.
class MovingAverageFilterAtom : public IdleAtomOf<MovingAverageFilterAtomBase>
{
};

} // namespace kvl::common_atoms
