#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ReciprocalAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// The approximate 1/x.
class ReciprocalAtom : public AtomOf<ReciprocalAtomBase, engine::ReciprocalProcessor>
{
};

} // namespace kvl::common_atoms
