#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PhasemodOscillatorAtomBase.h"

namespace kvl::common_atoms {

// A phase-modulation oscillator. Its processor is still to come: until then it asks for none and
// its node idles.
class PhasemodOscillatorAtom : public IdleAtomOf<PhasemodOscillatorAtomBase>
{
};

} // namespace kvl::common_atoms
