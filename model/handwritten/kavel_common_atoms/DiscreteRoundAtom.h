#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiscreteRoundAtomBase.h"

namespace kvl::common_atoms {

// The input rounded to the nearest integer, as a discrete value. Its processor is still to come:
// until then it asks for none and its node idles.
class DiscreteRoundAtom : public IdleAtomOf<DiscreteRoundAtomBase>
{
};

} // namespace kvl::common_atoms
