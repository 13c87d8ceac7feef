#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntCounterAtomBase.h"

namespace kvl::common_atoms {

// Counts events into the integer value it owns. Its processor is still to come: until then it asks for none
// and its node idles.
class IntCounterAtom : public IdleAtomOf<IntCounterAtomBase>
{
};

} // namespace kvl::common_atoms
