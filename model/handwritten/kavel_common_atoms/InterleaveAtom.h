#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/InterleaveAtomBase.h"

namespace kvl::common_atoms {

// Joins signals into the channels of one signal. Its processor is still to come: until then it asks
// for none and its node idles.
class InterleaveAtom : public IdleAtomOf<InterleaveAtomBase>
{
};

} // namespace kvl::common_atoms
