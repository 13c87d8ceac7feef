#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BiquadCoefficientAtomBase.h"

namespace kvl::common_atoms {

// Biquad coefficients of a filter type (filter_type) from frequency, gain and Q. Its processor is
// still to come: until then it asks for none and its node idles.
class BiquadCoefficientAtom : public IdleAtomOf<BiquadCoefficientAtomBase>
{
};

} // namespace kvl::common_atoms
