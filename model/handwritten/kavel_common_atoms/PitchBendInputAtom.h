#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PitchBendInputAtomBase.h"

namespace kvl::common_atoms {

// The pitch bend of the MIDI input in semitones, over its range. Its processor is still to come: until then
// it asks for none and its node idles.
class PitchBendInputAtom : public IdleAtomOf<PitchBendInputAtomBase>
{
};

} // namespace kvl::common_atoms
