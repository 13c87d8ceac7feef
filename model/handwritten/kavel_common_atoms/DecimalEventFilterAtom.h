#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DecimalEventFilterAtomBase.h"

namespace kvl::common_atoms {

// Passes the decimal events whose value compares true with comparison_value; both settings reach the node
// from their generated hooks. Its processor is still to come: until then it asks for none and its node idles.
class DecimalEventFilterAtom : public IdleAtomOf<DecimalEventFilterAtomBase>
{
};

} // namespace kvl::common_atoms
