#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/GainDetectorAtomBase.h"

#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"

namespace kvl::common_atoms {

// The level of a signal in dB, peak or RMS, with attack and release times.
class GainDetectorAtom : public AtomOf<GainDetectorAtomBase, engine::GainDetectorAtomProcessor>
{
};

} // namespace kvl::common_atoms
