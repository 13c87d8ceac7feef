#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BeattimeToTimeAtomBase.h"

namespace kvl::common_atoms {

// A time in beats as a time in seconds. Its processor is still to come: until then it asks for none
// and its node idles.
class BeattimeToTimeAtom : public IdleAtomOf<BeattimeToTimeAtomBase>
{
};

} // namespace kvl::common_atoms
