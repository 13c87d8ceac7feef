#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleDataAtomBase.h"

namespace kvl::common_atoms {

// The frames of a sample: its length and sample rate. Its processor is still to come: until then it asks for
// none and its node idles.
class SampleDataAtom : public IdleAtomOf<SampleDataAtomBase>
{
};

} // namespace kvl::common_atoms
