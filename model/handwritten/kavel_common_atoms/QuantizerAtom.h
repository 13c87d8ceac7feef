#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/QuantizerAtomBase.h"

namespace kvl::common_atoms {

// The input quantised to steps. Its processor is still to come: until then it asks for none and its
// node idles.
class QuantizerAtom : public IdleAtomOf<QuantizerAtomBase>
{
};

} // namespace kvl::common_atoms
