#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/EnvelopeFollowerAtomBase.h"

namespace kvl::common_atoms {

// The level envelope of the input. Its processor is still to come: until then it asks for none and
// its node idles.
class EnvelopeFollowerAtom : public IdleAtomOf<EnvelopeFollowerAtomBase>
{
};

} // namespace kvl::common_atoms
