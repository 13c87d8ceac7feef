#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiplyAddAtomBase.h"

namespace kvl::common_atoms {

// The sum of the products of its input pairs (one to 32). Its processor is still to come: until
// then it asks for none and its node idles.
class MultiplyAddAtom : public IdleAtomOf<MultiplyAddAtomBase>
{
};

} // namespace kvl::common_atoms
