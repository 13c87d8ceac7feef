#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LinearToRangedLogAtomBase.h"

namespace kvl::common_atoms {

// A linear value mapped onto a logarithmic range of range_in_decibels. Its processor is still to
// come: until then it asks for none and its node idles.
class LinearToRangedLogAtom : public IdleAtomOf<LinearToRangedLogAtomBase>
{
};

} // namespace kvl::common_atoms
