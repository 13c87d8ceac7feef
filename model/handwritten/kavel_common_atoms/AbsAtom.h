#pragma once

#include "kavel_common_atoms/AbsAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// |x|: the sign bit cleared.
class AbsAtom : public AtomOf<AbsAtomBase, engine::AbsProcessor>
{
};

} // namespace kvl::common_atoms
