#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MaxAtomBase.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// The greater of first and second (second where either is NaN).
class MaxAtom : public AtomOf<MaxAtomBase, engine::MaxProcessor>
{
};

} // namespace kvl::common_atoms
