#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiplyAddAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// i0 + i1 x i2 + i3 x i4 + ...; multiplier_pairs shapes the ports only.
class MultiplyAddAtom : public AtomOf<MultiplyAddAtomBase, engine::MultiplyAddProcessor>
{
};

} // namespace kvl::common_atoms
