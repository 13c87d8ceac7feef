#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ExponentialDecayAtomBase.h"

#include "engine/core/processors/envelopes/ExponentialDecayAtomProcessor.h"

namespace kvl::common_atoms {

// An envelope that rises with each level event and then decays exponentially.
class ExponentialDecayAtom : public AtomOf<ExponentialDecayAtomBase, engine::ExponentialDecayAtomProcessor>
{
};

} // namespace kvl::common_atoms
