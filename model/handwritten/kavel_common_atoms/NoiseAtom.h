#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoiseAtomBase.h"

#include "engine/core/processors/audio/NoiseProcessor.h"

namespace kvl::common_atoms {

// White noise.
class NoiseAtom : public AtomOf<NoiseAtomBase, engine::NoiseProcessor>
{
};

} // namespace kvl::common_atoms
