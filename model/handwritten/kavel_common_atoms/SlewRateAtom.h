#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SlewRateAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

namespace kvl::common_atoms {

// The input followed at a limited rate of change.
class SlewRateAtom : public AtomOf<SlewRateAtomBase, engine::SlewRateProcessor>
{
};

} // namespace kvl::common_atoms
