#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiscreteFloorAtomBase.h"

namespace kvl::common_atoms {

// The input rounded down to an integer, as a discrete value. Its processor is still to come: until
// then it asks for none and its node idles.
class DiscreteFloorAtom : public IdleAtomOf<DiscreteFloorAtomBase>
{
};

} // namespace kvl::common_atoms
