#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LimiterGainComputerAtomBase.h"

#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"

namespace kvl::common_atoms {

// Gain that holds a linear level under a ceiling, recovering over its release time.
class LimiterGainComputerAtom
    : public AtomOf<LimiterGainComputerAtomBase, engine::LimiterGainComputerAtomProcessor>
{
};

} // namespace kvl::common_atoms
