#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LogarithmAtomBase.h"

namespace kvl::common_atoms {

// The logarithm of the input. Its processor is still to come: until then it asks for none and its
// node idles.
class LogarithmAtom : public IdleAtomOf<LogarithmAtomBase>
{
};

} // namespace kvl::common_atoms
