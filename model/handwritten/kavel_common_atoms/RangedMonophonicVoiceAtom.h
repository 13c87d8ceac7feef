#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtomBase.h"

namespace kvl::common_atoms {

// A note voice that answers only the notes inside its key and velocity range; the four bounds
// reach the node from their generated hooks. Its processor is still to come: until then it asks
// for none and its node idles.
class RangedMonophonicVoiceAtom : public IdleAtomOf<RangedMonophonicVoiceAtomBase>
{
};

} // namespace kvl::common_atoms
