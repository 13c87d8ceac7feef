#pragma once

#include "kavel_common_atoms/AddAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// First + second.
class AddAtom : public AtomOf<AddAtomBase, engine::AddProcessor>
{
};

} // namespace kvl::common_atoms
