#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SineAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// sin x, x in radians.
class SineAtom : public AtomOf<SineAtomBase, engine::SineProcessor>
{
};

} // namespace kvl::common_atoms
