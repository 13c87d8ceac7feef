#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MinAtomBase.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// The lesser of first and second (second where either is NaN).
class MinAtom : public AtomOf<MinAtomBase, engine::MinProcessor>
{
};

} // namespace kvl::common_atoms
