#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PulseOscillatorAtomBase.h"

namespace kvl::common_atoms {

// A train of pulses. The engine has no processor for it: the atom asks for none, so a document
// holding it loads and its node idles.
class PulseOscillatorAtom : public IdleAtomOf<PulseOscillatorAtomBase>
{
};

} // namespace kvl::common_atoms
