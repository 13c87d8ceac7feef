#pragma once

#include "kavel_common_atoms/AndAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/logic/LogicProcessors.h"

namespace kvl::common_atoms {

// First AND second, bit by bit.
class AndAtom : public AtomOf<AndAtomBase, engine::AndAtomProcessor>
{
};

} // namespace kvl::common_atoms
