#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntToBoolAtomBase.h"

namespace kvl::common_atoms {

// An integer as a boolean. Its processor is still to come: until then it asks for none and its node
// idles.
class IntToBoolAtom : public IdleAtomOf<IntToBoolAtomBase>
{
};

} // namespace kvl::common_atoms
