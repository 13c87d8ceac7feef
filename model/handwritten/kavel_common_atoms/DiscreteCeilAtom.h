#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DiscreteCeilAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// Decimal value events to integer events, rounded up.
class DiscreteCeilAtom : public AtomOf<DiscreteCeilAtomBase, engine::DiscreteCeilAtomProcessor>
{
};

} // namespace kvl::common_atoms
