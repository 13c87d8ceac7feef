#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiscreteRoundAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// Decimal value events to integer events, halves rounded up.
class DiscreteRoundAtom : public AtomOf<DiscreteRoundAtomBase, engine::DiscreteRoundAtomProcessor>
{
};

} // namespace kvl::common_atoms
