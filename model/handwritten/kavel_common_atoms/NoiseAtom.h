#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoiseAtomBase.h"

namespace kvl::common_atoms {

// A noise signal. Its processor is still to come: until then it asks for none and its node idles.
class NoiseAtom : public IdleAtomOf<NoiseAtomBase>
{
};

} // namespace kvl::common_atoms
