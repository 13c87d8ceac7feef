#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/XorAtomBase.h"

#include "engine/core/processors/logic/LogicProcessors.h"

namespace kvl::common_atoms {

// First XOR second, bit by bit.
class XorAtom : public AtomOf<XorAtomBase, engine::XorAtomProcessor>
{
};

} // namespace kvl::common_atoms
