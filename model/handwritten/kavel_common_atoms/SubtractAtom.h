#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SubtractAtomBase.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// First - second.
class SubtractAtom : public AtomOf<SubtractAtomBase, engine::SubtractProcessor>
{
};

} // namespace kvl::common_atoms
