#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ExponentialAtomBase.h"

namespace kvl::common_atoms {

// The exponential of the input. Its processor is still to come: until then it asks for none and its
// node idles.
class ExponentialAtom : public IdleAtomOf<ExponentialAtomBase>
{
};

} // namespace kvl::common_atoms
