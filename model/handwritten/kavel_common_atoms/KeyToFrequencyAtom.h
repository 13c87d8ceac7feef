#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/KeyToFrequencyAtomBase.h"

#include "engine/core/processors/conversion/ConversionAtomProcessors.h"

namespace kvl::common_atoms {

// Keys to frequencies, A4 = 440 Hz at key 69, for every port pair.
class KeyToFrequencyAtom : public AtomOf<KeyToFrequencyAtomBase, engine::KeyToFrequencyProcessor>
{
};

} // namespace kvl::common_atoms
