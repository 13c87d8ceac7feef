#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BendCurveAtomBase.h"

namespace kvl::common_atoms {

// The input bent along a curve. Its processor is still to come: until then it asks for none and its
// node idles.
class BendCurveAtom : public IdleAtomOf<BendCurveAtomBase>
{
};

} // namespace kvl::common_atoms
