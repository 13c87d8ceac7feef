#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BendCurveAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

namespace kvl::common_atoms {

// The input bent twice by v (1 + t - t v).
class BendCurveAtom : public AtomOf<BendCurveAtomBase, engine::BendCurveAtomProcessor>
{
};

} // namespace kvl::common_atoms
