#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/FrequencyShifterAtomBase.h"

namespace kvl::common_atoms {

// Shifts every frequency of the input by the same amount. Its processor is still to come: until
// then it asks for none and its node idles.
class FrequencyShifterAtom : public IdleAtomOf<FrequencyShifterAtomBase>
{
};

} // namespace kvl::common_atoms
