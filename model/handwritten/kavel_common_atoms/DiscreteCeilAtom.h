#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiscreteCeilAtomBase.h"

namespace kvl::common_atoms {

// The input rounded up to an integer, as a discrete value. Its processor is still to come: until
// then it asks for none and its node idles.
class DiscreteCeilAtom : public IdleAtomOf<DiscreteCeilAtomBase>
{
};

} // namespace kvl::common_atoms
