#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleAndHoldAtomBase.h"

#include "engine/core/processors/audio/SampleAndHoldProcessor.h"

namespace kvl::common_atoms {

// The input held at each trigger.
class SampleAndHoldAtom : public AtomOf<SampleAndHoldAtomBase, engine::SampleAndHoldProcessor>
{
};

} // namespace kvl::common_atoms
