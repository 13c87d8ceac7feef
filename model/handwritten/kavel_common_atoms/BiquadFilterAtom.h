#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BiquadFilterAtomBase.h"

#include "engine/core/processors/filters/IIRProcessor.h"

namespace kvl::common_atoms {

// A biquad filter on the coefficients it receives.
class BiquadFilterAtom : public AtomOf<BiquadFilterAtomBase, engine::IIRProcessor>
{
};

} // namespace kvl::common_atoms
