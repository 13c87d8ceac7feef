#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SumAtomBase.h"

namespace kvl::common_atoms {

// The sum of its inputs (one to 99). Its processor is still to come: until then it asks for none
// and its node idles.
class SumAtom : public IdleAtomOf<SumAtomBase>
{
};

} // namespace kvl::common_atoms
