#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiphaseLfoAtomBase.h"

namespace kvl::common_atoms {

// A low-frequency oscillator with num_phases outputs at evenly spread phases. Its processor is
// still to come: until then it asks for none and its node idles.
class MultiphaseLfoAtom : public IdleAtomOf<MultiphaseLfoAtomBase>
{
};

} // namespace kvl::common_atoms
