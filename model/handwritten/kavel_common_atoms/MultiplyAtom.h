#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiplyAtomBase.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// First x second.
class MultiplyAtom : public AtomOf<MultiplyAtomBase, engine::MultiplyProcessor>
{
};

} // namespace kvl::common_atoms
