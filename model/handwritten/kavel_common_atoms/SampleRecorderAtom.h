#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleRecorderAtomBase.h"

#include "engine/mirror/sampling/SampleAtomProcessors.h"

namespace kvl::common_atoms {

// Records its input into a sample; its processor only has ports and is never called per slice.
class SampleRecorderAtom : public AtomOf<SampleRecorderAtomBase, mirror::SampleRecorderProcessor>
{
};

} // namespace kvl::common_atoms
