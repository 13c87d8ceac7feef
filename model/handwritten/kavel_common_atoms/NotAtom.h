#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NotAtomBase.h"

#include "engine/core/processors/logic/LogicProcessors.h"

namespace kvl::common_atoms {

// The bitwise complement of the input.
class NotAtom : public AtomOf<NotAtomBase, engine::NotAtomProcessor>
{
};

} // namespace kvl::common_atoms
