#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ClockAtomBase.h"

namespace kvl::common_atoms {

// Trigger events at a steady rate. Its processor is still to come: until then it asks for none and its node
// idles.
class ClockAtom : public IdleAtomOf<ClockAtomBase>
{
};

} // namespace kvl::common_atoms
