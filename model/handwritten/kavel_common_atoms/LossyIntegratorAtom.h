#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LossyIntegratorAtomBase.h"

#include "engine/core/processors/arithmetic/LossyIntegratorProcessor.h"

namespace kvl::common_atoms {

// A leaky running sum of the input.
class LossyIntegratorAtom : public AtomOf<LossyIntegratorAtomBase, engine::LossyIntegratorProcessor>
{
};

} // namespace kvl::common_atoms
