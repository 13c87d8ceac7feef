#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DivideAtomBase.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// First x the approximate reciprocal of second.
class DivideAtom : public AtomOf<DivideAtomBase, engine::DivideAtomProcessor>
{
};

} // namespace kvl::common_atoms
