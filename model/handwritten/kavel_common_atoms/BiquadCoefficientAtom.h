#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BiquadCoefficientAtomBase.h"

#include "engine/core/processors/filters/FilterAtomProcessors.h"

namespace kvl::common_atoms {

// Biquad coefficients from frequency, gain and Q; the filter type arrives on its integer inport
// as the ordinal of "biquad_filter_type" (filter_type itself is the application's).
class BiquadCoefficientAtom : public AtomOf<BiquadCoefficientAtomBase, engine::BiquadCoefficientAtomProcessor>
{
};

} // namespace kvl::common_atoms
