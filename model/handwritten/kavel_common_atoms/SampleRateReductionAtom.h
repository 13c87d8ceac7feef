#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleRateReductionAtomBase.h"

namespace kvl::common_atoms {

// Holds samples, as if the signal were sampled at a lower rate. Its processor is still to come:
// until then it asks for none and its node idles.
class SampleRateReductionAtom : public IdleAtomOf<SampleRateReductionAtomBase>
{
};

} // namespace kvl::common_atoms
