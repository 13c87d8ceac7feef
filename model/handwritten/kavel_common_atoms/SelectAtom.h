#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SelectAtomBase.h"

#include "engine/core/processors/logic/LogicProcessors.h"

namespace kvl::common_atoms {

// The when-true value where the selector's bits are set, else the when-false value.
class SelectAtom : public AtomOf<SelectAtomBase, engine::SelectAtomProcessor>
{
};

} // namespace kvl::common_atoms
