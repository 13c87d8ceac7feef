#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/GateDetectorAtomBase.h"

namespace kvl::common_atoms {

// Gate events from a signal crossing a threshold. Its processor is still to come: until then it asks for none
// and its node idles.
class GateDetectorAtom : public IdleAtomOf<GateDetectorAtomBase>
{
};

} // namespace kvl::common_atoms
