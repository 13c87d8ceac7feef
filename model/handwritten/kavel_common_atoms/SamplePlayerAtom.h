#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SamplePlayerAtomBase.h"

namespace kvl::common_atoms {

// Plays a sample. Its processor is still to come: until then it asks for none and its node idles.
class SamplePlayerAtom : public IdleAtomOf<SamplePlayerAtomBase>
{
};

} // namespace kvl::common_atoms
