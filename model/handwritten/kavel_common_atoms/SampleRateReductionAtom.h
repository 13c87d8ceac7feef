#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleRateReductionAtomBase.h"

#include "engine/core/processors/audio/SampleRateReductionAtomProcessor.h"

namespace kvl::common_atoms {

// The input sampled and held at a lower rate.
class SampleRateReductionAtom
    : public AtomOf<SampleRateReductionAtomBase, engine::SampleRateReductionAtomProcessor>
{
};

} // namespace kvl::common_atoms
