#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DeinterleaveAtomBase.h"

namespace kvl::common_atoms {

// Splits the channels of a signal into signals of their own. Its processor is still to come: until
// then it asks for none and its node idles.
class DeinterleaveAtom : public IdleAtomOf<DeinterleaveAtomBase>
{
};

} // namespace kvl::common_atoms
