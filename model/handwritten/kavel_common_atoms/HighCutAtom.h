#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/HighCutAtomBase.h"

namespace kvl::common_atoms {

// A high-cut filter of pole_count poles. Its processor is still to come: until then it asks for
// none and its node idles.
class HighCutAtom : public IdleAtomOf<HighCutAtomBase>
{
};

} // namespace kvl::common_atoms
