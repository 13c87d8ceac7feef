#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/KeyToFrequencyAtomBase.h"

namespace kvl::common_atoms {

// A key (note number) as a frequency. Its processor is still to come: until then it asks for none
// and its node idles.
class KeyToFrequencyAtom : public IdleAtomOf<KeyToFrequencyAtomBase>
{
};

} // namespace kvl::common_atoms
