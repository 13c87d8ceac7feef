#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/FrequencyShifterAtomBase.h"

#include "engine/core/processors/audio/FrequencyShifterAtomProcessor.h"

namespace kvl::common_atoms {

// A single-sideband frequency shift by a number of hertz.
class FrequencyShifterAtom : public AtomOf<FrequencyShifterAtomBase, engine::FrequencyShifterAtomProcessor>
{
};

} // namespace kvl::common_atoms
