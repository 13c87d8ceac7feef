#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NestedAllpassFilterAtomBase.h"

namespace kvl::common_atoms {

// Allpass filters nested in one another, with delays of up to max_delay_time seconds. Its processor
// is still to come: until then it asks for none and its node idles.
class NestedAllpassFilterAtom : public IdleAtomOf<NestedAllpassFilterAtomBase>
{
};

} // namespace kvl::common_atoms
