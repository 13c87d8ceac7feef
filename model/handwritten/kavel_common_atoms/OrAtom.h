#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/OrAtomBase.h"

#include "engine/core/processors/logic/LogicProcessors.h"

namespace kvl::common_atoms {

// First OR second, bit by bit.
class OrAtom : public AtomOf<OrAtomBase, engine::OrAtomProcessor>
{
};

} // namespace kvl::common_atoms
