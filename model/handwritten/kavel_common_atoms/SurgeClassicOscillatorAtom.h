#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SurgeClassicOscillatorAtomBase.h"

namespace kvl::common_atoms {

// A classic oscillator of band-limited analogue waveforms. Its processor is still to come: until
// then it asks for none and its node idles.
class SurgeClassicOscillatorAtom : public IdleAtomOf<SurgeClassicOscillatorAtomBase>
{
};

} // namespace kvl::common_atoms
