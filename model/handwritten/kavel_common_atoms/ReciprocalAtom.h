#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ReciprocalAtomBase.h"

namespace kvl::common_atoms {

// The reciprocal of the input. Its processor is still to come: until then it asks for none and its
// node idles.
class ReciprocalAtom : public IdleAtomOf<ReciprocalAtomBase>
{
};

} // namespace kvl::common_atoms
