#pragma once

#include "kavel_common_atoms/AhdsrAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

namespace kvl::common_atoms {

// An attack, hold, decay, sustain and release envelope. Its processor is still to come: until then it asks
// for none and its node idles.
class AhdsrAtom : public IdleAtomOf<AhdsrAtomBase>
{
};

} // namespace kvl::common_atoms
