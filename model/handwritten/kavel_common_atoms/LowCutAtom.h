#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LowCutAtomBase.h"

namespace kvl::common_atoms {

// A low-cut filter of pole_count poles. Its processor is still to come: until then it asks for none
// and its node idles.
class LowCutAtom : public IdleAtomOf<LowCutAtomBase>
{
};

} // namespace kvl::common_atoms
