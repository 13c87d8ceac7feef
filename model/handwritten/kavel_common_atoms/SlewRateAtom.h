#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SlewRateAtomBase.h"

namespace kvl::common_atoms {

// The input with its rate of change limited. Its processor is still to come: until then it asks for
// none and its node idles.
class SlewRateAtom : public IdleAtomOf<SlewRateAtomBase>
{
};

} // namespace kvl::common_atoms
