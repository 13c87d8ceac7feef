#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/HeldImpulseAtomBase.h"

namespace kvl::common_atoms {

// An impulse held for a set time after each trigger. Its processor is still to come: until then it asks for
// none and its node idles.
class HeldImpulseAtom : public IdleAtomOf<HeldImpulseAtomBase>
{
};

} // namespace kvl::common_atoms
