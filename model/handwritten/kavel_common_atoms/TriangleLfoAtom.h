#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/TriangleLfoAtomBase.h"

namespace kvl::common_atoms {

// A triangle low-frequency oscillator. Its processor is still to come: until then it asks for none
// and its node idles.
class TriangleLfoAtom : public IdleAtomOf<TriangleLfoAtomBase>
{
};

} // namespace kvl::common_atoms
