#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SineAtomBase.h"

namespace kvl::common_atoms {

// The sine of the input. Its processor is still to come: until then it asks for none and its node
// idles.
class SineAtom : public IdleAtomOf<SineAtomBase>
{
};

} // namespace kvl::common_atoms
