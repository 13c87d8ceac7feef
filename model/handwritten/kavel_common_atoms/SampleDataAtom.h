#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleDataAtomBase.h"

#include "engine/mirror/sampling/SampleAtomProcessors.h"

namespace kvl::common_atoms {

// The frames of a sample: its length and sample rate, kept in the model; its processor only starts its
// outport's slices.
class SampleDataAtom : public AtomOf<SampleDataAtomBase, mirror::SampleDataProcessor>
{
};

} // namespace kvl::common_atoms
