#pragma once

#include "kavel_common_atoms/AllpassFilterAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

namespace kvl::common_atoms {

// An allpass filter with a delay of up to max_delay_time seconds. Its processor is still to come:
// until then it asks for none and its node idles.
class AllpassFilterAtom : public IdleAtomOf<AllpassFilterAtomBase>
{
};

} // namespace kvl::common_atoms
