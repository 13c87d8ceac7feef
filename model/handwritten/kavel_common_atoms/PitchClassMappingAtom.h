#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PitchClassMappingAtomBase.h"

namespace kvl::common_atoms {

// Maps each pitch class of the notes onto another. Its processor is still to come: until then it asks for
// none and its node idles.
class PitchClassMappingAtom : public IdleAtomOf<PitchClassMappingAtomBase>
{
};

} // namespace kvl::common_atoms
