#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DynamicsAtomSettings.h"
#include "kavel_common_atoms/GateGainComputerAtomBase.h"

namespace kvl::common_atoms {

// A gate's gain computer: it carries a gain of 1, so its target passes unchanged.
class GateGainComputerAtom : public AtomOf<GateGainComputerAtomBase, engine::GateGainComputerAtomProcessor>
{
};

} // namespace kvl::common_atoms
