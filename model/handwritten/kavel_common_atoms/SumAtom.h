#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SumAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// The sum of the connected inputs; inputs shapes the ports only.
class SumAtom : public AtomOf<SumAtomBase, engine::SumProcessor>
{
};

} // namespace kvl::common_atoms
