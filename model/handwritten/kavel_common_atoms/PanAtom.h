#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PanAtomBase.h"

namespace kvl::common_atoms {

// Places a signal between the left and the right channel. Its processor is still to come: until
// then it asks for none and its node idles.
class PanAtom : public IdleAtomOf<PanAtomBase>
{
};

} // namespace kvl::common_atoms
