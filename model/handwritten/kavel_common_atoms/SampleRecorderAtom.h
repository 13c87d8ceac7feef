#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleRecorderAtomBase.h"

namespace kvl::common_atoms {

// Records its input into a sample. Its processor is still to come: until then it asks for none and its node
// idles.
class SampleRecorderAtom : public IdleAtomOf<SampleRecorderAtomBase>
{
};

} // namespace kvl::common_atoms
