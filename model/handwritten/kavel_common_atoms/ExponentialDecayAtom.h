#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ExponentialDecayAtomBase.h"

namespace kvl::common_atoms {

// An envelope that decays exponentially from each trigger. Its processor is still to come: until then it asks
// for none and its node idles.
class ExponentialDecayAtom : public IdleAtomOf<ExponentialDecayAtomBase>
{
};

} // namespace kvl::common_atoms
