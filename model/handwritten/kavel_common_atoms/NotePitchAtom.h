#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NotePitchAtomBase.h"

namespace kvl::common_atoms {

// Transposes notes by a pitch, the fraction as a pitch expression. Its processor is still to come: until then
// it asks for none and its node idles.
class NotePitchAtom : public IdleAtomOf<NotePitchAtomBase>
{
};

} // namespace kvl::common_atoms
