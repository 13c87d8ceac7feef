#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/VelocityAmpMultiplierAtomBase.h"

namespace kvl::common_atoms {

// The input scaled by the velocity of the note that started the voice. Its processor is still to
// come: until then it asks for none and its node idles.
class VelocityAmpMultiplierAtom : public IdleAtomOf<VelocityAmpMultiplierAtomBase>
{
};

} // namespace kvl::common_atoms
