#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SamplePlayerAtomBase.h"

#include "engine/mirror/sampling/SamplePlayerProcessor.h"

namespace kvl::common_atoms {

// Plays the sample that the sampler resource selects for each note, one voice per processor.
class SamplePlayerAtom : public AtomOf<SamplePlayerAtomBase, mirror::SamplePlayerProcessor>
{
};

} // namespace kvl::common_atoms
