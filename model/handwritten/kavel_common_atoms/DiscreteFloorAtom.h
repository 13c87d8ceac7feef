#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiscreteFloorAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// Decimal value events to integer events, rounded down.
class DiscreteFloorAtom : public AtomOf<DiscreteFloorAtomBase, engine::DiscreteFloorAtomProcessor>
{
};

} // namespace kvl::common_atoms
