#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/TanhAtomBase.h"

namespace kvl::common_atoms {

// The hyperbolic tangent of the input. Its processor is still to come: until then it asks for none
// and its node idles.
class TanhAtom : public IdleAtomOf<TanhAtomBase>
{
};

} // namespace kvl::common_atoms
