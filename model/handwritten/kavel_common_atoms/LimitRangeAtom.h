#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LimitRangeAtomBase.h"

namespace kvl::common_atoms {

// The input limited to a range. Its processor is still to come: until then it asks for none and its
// node idles.
class LimitRangeAtom : public IdleAtomOf<LimitRangeAtomBase>
{
};

} // namespace kvl::common_atoms
