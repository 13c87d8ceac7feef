#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/TanhAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// tanh x.
class TanhAtom : public AtomOf<TanhAtomBase, engine::TanhProcessor>
{
};

} // namespace kvl::common_atoms
