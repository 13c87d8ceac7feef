#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LimitRangeAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// The value limited to lower..upper; the upper limit wins when they cross.
class LimitRangeAtom : public AtomOf<LimitRangeAtomBase, engine::LimitRangeProcessor>
{
};

} // namespace kvl::common_atoms
