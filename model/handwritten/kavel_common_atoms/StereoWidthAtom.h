#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/StereoWidthAtomBase.h"

namespace kvl::common_atoms {

// Widens or narrows a stereo signal. Its processor is still to come: until then it asks for none
// and its node idles.
class StereoWidthAtom : public IdleAtomOf<StereoWidthAtomBase>
{
};

} // namespace kvl::common_atoms
