#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleAndHoldAtomBase.h"

namespace kvl::common_atoms {

// Takes the input at a trigger and holds it until the next. Its processor is still to come: until
// then it asks for none and its node idles.
class SampleAndHoldAtom : public IdleAtomOf<SampleAndHoldAtomBase>
{
};

} // namespace kvl::common_atoms
